/*
 * Returns true to keep waiting and false to give up, asking only once the wait reaches m_askAt.
 */
#include "compilewaitprompt.h"

#include "captions.h"
#include "msgbox.h"

bool CompileWaitPrompt::operator()(const CompileWait &wait)
{
    using namespace std::chrono;
    if (wait.waited < m_askAt)
        return true;
    const auto asked = steady_clock::now();
    const QString who = wait.holder ? QStringLiteral(" (process %1)").arg(wait.holder) : QString();
    const bool waitOn
        = MsgBox(QStringLiteral("Another compile runs in this folder%1, and this one waits for it "
                                "to end.\n\nWait for it? No gives this compile up. Nothing is "
                                "lost either way.")
                     .arg(who),
              vbYesNo + vbExclamation, QString(ServerTitle))
        == vbYes;
    // wait.waited predates the box, so the time it stood open is added: asked at 10 s, answered
    // after 5 s, next at 25 s.
    m_askAt = wait.waited + duration_cast<milliseconds>(steady_clock::now() - asked) + seconds(10);
    return waitOn;
}

#include "compilersession.h"

#include "cmd.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSettings>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <utility>

namespace {

// A preparation that ends this soon is waited for without a word: the prefix was ready, and
// only Wine's services were being started (about a second); making a prefix takes several.
constexpr int kQuietWaitMilliseconds = 1500;

// How long a preparation may take before the run gives up on it: making a prefix on a slow or
// busy machine takes minutes, but a wineboot that hangs would hold the run (and its busy box)
// for ever.
constexpr int kDefaultPreparationSeconds = 300;

int preparationSecondsSetting()
{
    const QString program = QCoreApplication::applicationName();
    const QSettings settings(program, program);
    bool ok = false;
    const int seconds = settings.value(QStringLiteral("wine/preparationSeconds")).toInt(&ok);
    return ok && seconds > 0 ? seconds : kDefaultPreparationSeconds;
}

std::atomic<bool> sessionHeld { false };
CompilerPreparationHandler sessionWaitHandler;

#if !defined(_WIN32)
constexpr std::array<int, 3> kEndingSignals { SIGTERM, SIGINT, SIGHUP };
std::array<struct sigaction, kEndingSignals.size()> previousActions {};

extern "C" void endOnSignal(int sig)
{
    EndCompilerSession();
    ::signal(sig, SIG_DFL);
    ::raise(sig); // delivered as this handler returns: the end it would have had
}

void handleEndingSignals()
{
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        struct sigaction action
        {
        };
        ::sigaction(kEndingSignals[i], nullptr, &previousActions[i]);
        if (previousActions[i].sa_handler != SIG_DFL
            || (previousActions[i].sa_flags & SA_SIGINFO) != 0)
            continue; // the program's own, or ignored (nohup): not ours to change
        action.sa_handler = endOnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(kEndingSignals[i], &action, nullptr);
    }
}

void restoreEndingSignals()
{
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        struct sigaction current
        {
        };
        ::sigaction(kEndingSignals[i], nullptr, &current);
        if (current.sa_handler == endOnSignal)
            ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
    }
}
#else
// Windows ends no compiler's helper: nothing is left running for a signal to end.
void handleEndingSignals() { }
void restoreEndingSignals() { }
#endif

// Waits, within a session, for what the compiler needs (see PrepareCompilerRun).
QString waitForPreparation()
{
    cmd::CompilerPreparation preparation = cmd::windowsCompilerPreparation(kQuietWaitMilliseconds);
    if (preparation.descriptor >= 0) {
        // Counted from the run's start: a preparation that began with the session has had longer.
        const int seconds = preparationSecondsSetting();
        const QDeadlineTimer deadline(
            std::max<qint64>(0, qint64(seconds) * 1000 - kQuietWaitMilliseconds));
        if (sessionWaitHandler)
            sessionWaitHandler(preparation.descriptor, int(deadline.remainingTime()));
        preparation = cmd::windowsCompilerPreparation(int(deadline.remainingTime()));
        if (preparation.descriptor >= 0)
            return QString::fromStdString(cmd::endWindowsCompilerPreparation(seconds));
    }
    return QString::fromStdString(preparation.failure);
}

} // namespace

CompilerSession::CompilerSession(CompilerPreparationHandler waitHandler)
{
    sessionWaitHandler = std::move(waitHandler);
    sessionHeld = true;
    handleEndingSignals();
    cmd::prepareWindowsCompiler();
}

CompilerSession::~CompilerSession()
{
    EndCompilerSession();
    restoreEndingSignals();
    sessionHeld = false;
    sessionWaitHandler = {};
}

void EndCompilerSession()
{
    cmd::endWindowsCompiler();
}

QString PrepareCompilerRun()
{
    if (!sessionHeld)
        return {};
    // "NORV.EXE" may have become a Windows program since the session began.
    cmd::prepareWindowsCompiler();
    return waitForPreparation();
}

QString PrepareCompilerRun(const fileapi::Listing &listing)
{
    if (!sessionHeld)
        return {};
    cmd::prepareWindowsCompiler(listing);
    return waitForPreparation();
}

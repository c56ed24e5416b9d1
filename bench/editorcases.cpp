// The editor's cases: opening a large script and selecting an error line in it.
#include "bench.h"
#include "benchdb.h"
#include "editorcases.h"
#include "fixture.h"
#include "uiwatch.h"

#include "codebox.h"
#include "editcontrol.h"
#include "frmscript.h"
#include "scripttable.h"
#include "tervalescripteditor.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QWindow>

using namespace benchdb;

const QString kScriptName = QStringLiteral("BIGSCRIPT");

std::string storedSource(int lines)
{
    std::string source = fixture::scriptText(lines);
    source.resize(source.size() - 2);
    return source;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void showAndWait(QWidget &window)
{
    window.show();
    waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    settle();
}

namespace {

struct OpenScript
{
    Db db;
    std::unique_ptr<ScriptTable> table;
    QString text;
    std::unique_ptr<TervaleScriptEditor> launcher;
    UiWatch watch;
    Samples prompt;

    explicit OpenScript(Context &c)
    {
        table = makeDatabase(c.dir, 1000, db);
        const std::string source = storedSource(int(c.size.value));
        putScript(db, kScriptName.toStdString(), source);
        text = QString::fromLatin1(source.data(), qsizetype(source.size()));
        launcher = std::make_unique<TervaleScriptEditor>(*table);
        showAndWait(*launcher);
        watch.setAnswer(kScriptName);
    }
    ~OpenScript()
    {
        launcher.reset();
    }
};

} // namespace

double openTool(Context &c)
{
    OpenScript &s = c.state<OpenScript>();
    bool shown = false;
    s.watch.armPaint(UiWatch::viewportOf(QStringLiteral("txtCode")), [&](QWidget *viewport) {
        auto *box = static_cast<CodeBox *>(viewport->parentWidget());
        shown = box->document()->blockCount() == c.size.value;
        static_cast<QDialog *>(box->window())->reject();
    });
    const auto start = Clock::now();
    s.launcher->EditScript->click();
    if (!shown)
        fixture::fail("the editor did not show the script");
    s.prompt.add(nanoseconds(start, s.watch.promptAnswered()));
    settle();
    return nanoseconds(start, s.watch.paintedAt());
}

double openFloor(Context &c)
{
    OpenScript &s = c.state<OpenScript>();
    bool painted = false;
    s.watch.armPaint(UiWatch::viewportOf(QStringLiteral("floorBox")), [&](QWidget *) { painted = true; });
    const auto start = Clock::now();
    auto box = std::make_unique<QPlainTextEdit>();
    box->setObjectName(QStringLiteral("floorBox"));
    box->resize(545, 337);
    box->setPlainText(s.text);
    box->show();
    waitUntil([&] { return painted; });
    const double elapsed = nanoseconds(start, s.watch.paintedAt());
    if (box->document()->blockCount() != c.size.value)
        fixture::fail("the floor's box does not hold the script");
    box.reset();
    settle();
    return elapsed;
}

namespace {

// The editor open on the script, as the launcher leaves it after its lookup.
struct OpenEditor
{
    Db db;
    std::unique_ptr<ScriptTable> table;
    std::unique_ptr<frmScript> editor;
    int line = 0;
    QString expected;

    explicit OpenEditor(Context &c)
    {
        table = makeDatabase(c.dir, 10, db);
        const int lines = int(c.size.value);
        const std::string source = storedSource(lines);
        // The second-last line: the zero-based line that the compiler's error names.
        line = lines - 2;
        const std::string last = fixture::scriptText(1, line + 1);
        expected = QString::fromLatin1(last.data(), qsizetype(last.size() - 2));
        editor = std::make_unique<frmScript>(*table);
        editor->lblName->setText(kScriptName);
        editor->txtCode->setText(QString::fromLatin1(source.data(), qsizetype(source.size())));
        showAndWait(*editor);
    }

    void reset()
    {
        editor->txtCode->setTextCursor(QTextCursor(editor->txtCode->document()));
        settle();
    }
};

} // namespace

double errorLineTool(Context &c)
{
    OpenEditor &e = c.state<OpenEditor>();
    e.reset();
    CodeBox *box = e.editor->txtCode;
    const auto start = Clock::now();
    const auto index = SendMessageA(box, EM_LINEINDEX, std::uintptr_t(e.line), 0);
    if (index >= 0) {
        const auto length = SendMessageA(box, EM_LINELENGTH, std::uintptr_t(index), 0);
        box->setSelStart(int(index));
        box->setSelLength(int(length));
    }
    const double elapsed = nanosecondsSince(start);
    if (box->selText() != e.expected)
        fixture::fail("the editor did not select the error line");
    return elapsed;
}

double errorLineFloor(Context &c)
{
    OpenEditor &e = c.state<OpenEditor>();
    e.reset();
    CodeBox *box = e.editor->txtCode;
    const auto start = Clock::now();
    QTextCursor cursor(box->document()->findBlockByNumber(e.line));
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    box->setTextCursor(cursor);
    const double elapsed = nanosecondsSince(start);
    if (box->textCursor().selectedText() != e.expected)
        fixture::fail("the floor did not select the error line");
    return elapsed;
}

// The editor's cases, as an operator meets them: opening a script from the launcher, TEST and
// Ok on it, typing in it. Each against floorui.cpp doing the same with a bare QPlainTextEdit.
#include "editorcases.h"
#include "bench.h"
#include "benchdb.h"
#include "fixture.h"
#include "floorrun.h"
#include "floorui.h"
#include "uiwatch.h"

#include "codebox.h"
#include "codepagecheck.h"
#include "frmscript.h"
#include "recoveryfile.h"
#include "runcompiler.h"
#include "scripttable.h"
#include "storedtext.h"
#include "tervalescripteditor.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QWindow>

#include <cstdio>
#include <functional>

using namespace benchdb;
using floorui::FloorEditor;
using floorui::FloorLauncher;
using floorui::FloorTable;

// Also written out in the UPDATE of Storing::check, so the two must change together. It differs
// from the names scriptName() makes, so storing it adds a row to the filled table.
const QString kScriptName = QStringLiteral("BIGSCRIPT");
const char kSmallInclude[] = "' The server's declarations\r\nCONST MAXPLAYERS = 64\r\n"
                             "DECLARE SUB SendText(Player AS LONG, Text AS STRING)\r\n";
// Must equal the number of lines in kSmallInclude, since errorLog() adds it to the source's.
constexpr int kSmallIncludeLines = 3;

std::string storedSource(int lines)
{
    std::string source = fixture::scriptText(lines);
    // Without the last CR LF the editor shows as many blocks as there are lines, 10,000 and not
    // 10,001, which timedOpening() checks.
    source.resize(source.size() - 2);
    // A few characters above 127, as a real script has.
    for (std::size_t at = 40; at < source.size(); at += 5003)
        if (source[at] >= 'a' && source[at] <= 'z')
            source[at] = char(0xe9);
    return source;
}

// Latin-1 gives a byte the code point of the same number, so the 0xe9 that storedSource() puts in
// becomes U+00E9, as it would in Windows-1252. Bytes 0x80 to 0x9f would differ between the two.
QString textOf(const std::string &bytes)
{
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

std::string utf8Of(const std::string &latin1)
{
    // The table holds UTF-8: the one byte 0xe9 is stored as the two bytes c3 a9.
    return textOf(latin1).toUtf8().toStdString();
}

void settle()
{
    // Handling events can post new ones, such as a repaint after a layout, so a single pass could
    // leave work that falls into the next measurement.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void showAndWait(QWidget &window)
{
    window.show();
    // windowHandle() is null until the native window exists, so it is tested first.
    waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    settle();
}

std::string errorLog(int sourceLines)
{
    // The error names the source's last line, counted as the compiler counts its input.
    return std::to_string(kSmallIncludeLines + sourceLines) + ":Syntax error\r\n";
}

namespace {

// ---- open: launcher click to the code box's first paint ---------------------------------

struct Opening
{
    // Members are destroyed in reverse order, so the launchers go before the tables they were
    // given. Keep the tables declared above them.
    Db db;
    std::unique_ptr<ScriptTable> table;
    std::unique_ptr<FloorTable> floorTable;
    std::unique_ptr<TervaleScriptEditor> launcher;
    std::unique_ptr<FloorLauncher> floorLauncher;
    UiWatch watch;

    explicit Opening(Context &c)
    {
        table = makeDatabase(c.dir, 1000, db);
        putScript(db, kScriptName.toStdString(), utf8Of(storedSource(int(c.size.value))));
        floorTable = std::make_unique<FloorTable>(c.dir + "/server.db");
        launcher = std::make_unique<TervaleScriptEditor>(*table);
        floorLauncher = std::make_unique<FloorLauncher>(*floorTable);
        floorLauncher->move(400, 0);
        showAndWait(*launcher);
        showAndWait(*floorLauncher);
        watch.setAnswer(kScriptName);
    }
};

double timedOpening(Context &c, QPushButton *button, const QString &box)
{
    Opening &s = c.state<Opening>();
    // Stays 0 when the paint callback has not run, so the check below fails then too.
    int blocks = 0;
    s.watch.armPaint(UiWatch::viewportOf(box), [&](QWidget *viewport) {
        auto *edit = static_cast<QPlainTextEdit *>(viewport->parentWidget());
        blocks = edit->document()->blockCount();
        // Closes the editor from within its first paint, so that click() can return. The figure
        // uses the paint's own time, so closing is not counted.
        static_cast<QDialog *>(edit->window())->reject();
    });
    const auto start = Clock::now();
    button->click();
    const double elapsed = nanosBetween(start, s.watch.paintedAt());
    if (blocks != c.size.value)
        fixture::fail("the opened editor does not show the script");
    settle();
    return elapsed;
}

// ---- TEST and Ok: the editor open, the click to what ends the command ---------------------

// Where the tool's time goes: the steps of a command, each timed on its own (median of three)
// with the product's own functions, for the report's notes.
void noteToolSteps(Context &c, frmScript &editor, ScriptTable &table, bool store)
{
    std::vector<std::pair<std::string, Samples>> steps;
    auto step = [&](std::size_t i, const char *name, const std::function<void()> &work) {
        // Steps are found by index, so the three rounds add to the same Samples; a new step needs
        // an index of its own.
        if (steps.size() <= i)
            steps.resize(i + 1);
        steps[i].first = name;
        const auto start = Clock::now();
        work();
        steps[i].second.add(nanosSince(start));
    };
    RecoveryFile recovery(table.label(), kScriptName);
    for (int round = 0; round < 3; ++round) {
        QString text;
        StagedSource staged;
        QByteArray source, bytes;
        step(0, "documentText()",
            [&] { text = editor.txtCode->documentText().value_or(QString()); });
        // U+2029 is the character Qt puts between paragraphs in a document's raw text.
        step(1, "StageSource (the code page, CR LF and the check)",
            [&] { staged = StageSource(text, u'\u2029'); });
        // The later steps work from staged, so the wide text need not stay in memory.
        text.clear();
        // As the open editor keeps it: its lock held between commands.
        step(2, "recovery file saved and cleared", [&] {
            QString error;
            recovery.save(staged.bytes, &error);
            recovery.clear();
        });
        // A bare write of the same bytes, to set against the recovery step above.
        step(3, "the same bytes written beside and renamed, no fsync", [&] {
            QFile part(QStringLiteral("recovery.part"));
            if (!part.open(QIODevice::WriteOnly) || part.write(staged.bytes) < 0)
                fixture::fail("cannot write recovery.part");
            part.close();
            std::rename("recovery.part", "recovery.kept");
            std::remove("recovery.kept");
        });
        step(4, "RunCompiler", [&] {
            // Ok runs the compiler hidden and TEST shows its window, so the flag follows the
            // command. The bytes are kept for the Store step.
            RunCompiler(staged, store ? SW_HIDE : SW_SHOWNORMAL,
                [&](const CompileOutcome &o) { bytes = o.compiledBytes; });
        });
        // TEST stores nothing, so its note ends with the compiler run.
        if (!store)
            continue;
        step(5, "the source's UTF-8 from the staged bytes",
            [&] { source = ansiAsUtf8(staged.bytes); });
        step(6, "Store", [&] { table.Store({ kScriptName, source, bytes }); });
    }
    std::string line = "the tool's steps, each alone:";
    for (const auto &[name, samples] : steps)
        if (!samples.empty())
            line += " " + name + " " + formatDuration(samples.median()) + ";";
    // Drops the semicolon after the last step.
    line.pop_back();
    c.note(line);
}

// What the TEST, Ok and typing states have in common: a filled database with the large script, the
// installed compiler and the means to open either editor. Editors kept by a derived state are
// destroyed before these base members, and so before the tables they refer to.
struct Editors
{
    Db db;
    std::unique_ptr<ScriptTable> table;
    std::unique_ptr<FloorTable> floorTable;
    std::string source; // as stored: Windows-1252, CR LF between lines
    QString text;
    UiWatch watch;

    // The line count is passed in because the derived states read it from different places: value,
    // a size in megabytes, or second.
    explicit Editors(Context &c, int lines)
    {
        table = makeDatabase(c.dir, 1000, db);
        source = storedSource(lines);
        putScript(db, kScriptName.toStdString(), utf8Of(source));
        floorTable = std::make_unique<FloorTable>(c.dir + "/server.db");
        fixture::installCompiler(c.dir, c.env.binDir + "/bench-norv", kSmallInclude);
        text = textOf(source);
    }

    // The caller owns the editor, which refers to the table and so must go before this object
    // does. It is shown and settled on return, so opening it stays outside the caller's timing.
    std::unique_ptr<frmScript> toolEditor()
    {
        auto editor = std::make_unique<frmScript>(*table);
        editor->lblName->setText(kScriptName);
        editor->txtCode->setText(text);
        editor->move(0, 0);
        showAndWait(*editor);
        return editor;
    }
    std::unique_ptr<FloorEditor> floorEditor()
    {
        auto editor = std::make_unique<FloorEditor>(*floorTable);
        editor->name = kScriptName;
        editor->box->setPlainText(text);
        editor->move(600, 0);
        showAndWait(*editor);
        return editor;
    }
};

struct Testing : Editors
{
    std::unique_ptr<frmScript> tool;
    std::unique_ptr<FloorEditor> floor;
    QString lastLine;

    explicit Testing(Context &c)
        : Editors(c, int(c.size.value))
    {
        // Written before noteToolSteps(), which already runs the compiler.
        fixture::writeFile(c.dir + "/BENCH.ERR", errorLog(int(c.size.value)));
        lastLine = text.mid(text.lastIndexOf(QLatin1StringView("\r\n")) + 2);
        tool = toolEditor();
        floor = floorEditor();
        noteToolSteps(c, *tool, *table, false);
    }
};

// From the click until the message box's first paint has reached the screen; the box is
// closed then, as the operator closes it.
double timedTest(Testing &s, QPushButton *button, QPlainTextEdit *box)
{
    // Puts the caret back to the start and clears the last repetition's selection; otherwise the
    // check below could pass on an old selection.
    box->setTextCursor(QTextCursor(box->document()));
    settle();
    QString said;
    s.watch.armPaint(UiWatch::messageBox(), [&](QWidget *part) {
        auto *message = qobject_cast<QMessageBox *>(part->window());
        said = message->text();
        // Ends the message box so that click() can return; its text was copied before.
        message->done(QMessageBox::Ok);
    });
    const auto start = Clock::now();
    button->click();
    const double elapsed = nanosBetween(start, s.watch.paintedAt());
    if (said != QLatin1StringView("Syntax error") || box->textCursor().selectedText() != s.lastLine)
        fixture::fail("TEST did not show the error on the last line");
    settle();
    return elapsed;
}

struct Storing : Editors
{
    std::string data;
    bool toolChecked = false, floorChecked = false;

    // A value of 1 gives 1,048,576 / 44 = 23,831 lines of source, and exactly 1 MiB of data below.
    explicit Storing(Context &c)
        : Editors(c, int(c.size.value * 1024 * 1024 / 44))
    {
        // Every byte value, as compiled output has.
        data.resize(std::size_t(c.size.value) * 1024 * 1024);
        // As 7 is odd, any 256 bytes in a row hold all 256 values: byte 36 is 252 and byte 37
        // wraps to 3.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = char((i * 7) & 0xff);
        fixture::writeFile(c.dir + "/BENCH.BIN", data);
        // The editor is a temporary that lives until this call ends, so it is gone before the
        // first measurement.
        noteToolSteps(c, *toolEditor(), *table, true);
        c.note(std::to_string(source.size()) + " bytes of source ("
            + std::to_string(std::count(source.begin(), source.end(), '\n') + 1) + " lines), "
            + std::to_string(data.size()) + " bytes of data");
    }

    // The row holds what was typed and what the compiler wrote.
    void check(bool &checked, const char *side)
    {
        if (checked)
            return;
        checked = true;
        // Read through the C API connection, not the one the tool stores with, so only a committed
        // row is seen.
        sqlite3_stmt *stmt = prepare(db.handle, "SELECT Source, Data FROM Scripts WHERE Name = ?1");
        // Bound without a copy, so it must live until the statement is finalized.
        const std::string name = kScriptName.toStdString();
        sqlite3_bind_text(stmt, 1, name.data(), int(name.size()), SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_ROW
            || std::string_view(static_cast<const char *>(sqlite3_column_blob(stmt, 0)),
                   std::size_t(sqlite3_column_bytes(stmt, 0)))
                != utf8Of(source)
            || std::string_view(static_cast<const char *>(sqlite3_column_blob(stmt, 1)),
                   std::size_t(sqlite3_column_bytes(stmt, 1)))
                != data)
            fixture::fail(std::string(side) + "'s Ok did not store the source and the output");
        sqlite3_finalize(stmt);
        // The next store must write again, not find the row as it is.
        exec(db.handle, "UPDATE Scripts SET Source = 'x', Data = X'' WHERE Name = 'BIGSCRIPT'");
    }
};

// From the click until the editor is gone and the row committed.
template <class Editor> double timedOk(Editor &editor, QPushButton *button)
{
    const auto start = Clock::now();
    button->click();
    const double elapsed = nanosSince(start);
    // The caller still owns the editor, so it can be asked here, and destroying it is not timed.
    if (editor.isVisible())
        fixture::fail("Ok did not close the editor");
    return elapsed;
}

// ---- typing: a key into the open editor, to the end of the repaint ------------------------

struct Typing : Editors
{
    std::unique_ptr<frmScript> tool;
    std::unique_ptr<FloorEditor> floor;

    // The row's value is the key to type, so the line count comes from second.
    explicit Typing(Context &c)
        : Editors(c, int(c.size.second))
    {
        tool = toolEditor();
        floor = floorEditor();
        // The caret at the start of the middle line, scrolled into view.
        for (QPlainTextEdit *box : { static_cast<QPlainTextEdit *>(tool->txtCode), floor->box }) {
            // Blocks count from 0, so with 1,000,000 lines the caret lands in block 500,000.
            box->setTextCursor(
                QTextCursor(box->document()->findBlockByNumber(int(c.size.second / 2))));
            box->setFocus();
        }
        settle();
        if (c.size.value == '\t')
            noteTabSteps(c);
    }

    // The Tab's three blanks put in, each way alone (no key event, no paint): the tool's
    // setSelText, the floor's insertPlainText.
    void noteTabSteps(Context &c)
    {
        Samples toolSteps, floorSteps;
        // The 21 rounds leave 63 more blanks in the middle line of both boxes, so the documents
        // stay alike; the median is the 11th figure in order.
        for (int i = 0; i < 21; ++i) {
            auto start = Clock::now();
            tool->txtCode->setSelText(QStringLiteral("   "));
            toolSteps.add(nanosSince(start));
            start = Clock::now();
            floor->box->insertPlainText(QStringLiteral("   "));
            floorSteps.add(nanosSince(start));
        }
        // Lets the pending repaints finish, so they do not fall into the first measured key.
        settle();
        c.note("the blanks put in alone: the tool's setSelText "
            + formatDuration(toolSteps.median()) + ", the floor's insertPlainText "
            + formatDuration(floorSteps.median()));
    }
};

double timedKey(Context &c, Typing &s, QPlainTextEdit *box)
{
    // Typed text stays in from one repetition to the next, so the growth is counted from here.
    const int before = box->document()->characterCount();
    bool painted = false;
    // The callback writes to a local, so this function must not return before waitUntil() has seen
    // the paint.
    s.watch.armPaint(UiWatch::viewportOf(box->objectName()), [&](QWidget *) { painted = true; });
    const auto start = Clock::now();
    if (c.size.value == '\t')
        QTest::keyClick(box, Qt::Key_Tab);
    else
        QTest::keyClick(box, char(c.size.value));
    waitUntil([&] { return painted; });
    const double elapsed = nanosBetween(start, s.watch.paintedAt());
    if (box->document()->characterCount() != before + (c.size.value == '\t' ? 3 : 1))
        fixture::fail("the key did not put its text in");
    return elapsed;
}

} // namespace

double openTool(Context &c)
{
    // Asking for the state builds it on the first call, before the clock starts; timedOpening()
    // then gets the same object.
    return timedOpening(c, c.state<Opening>().launcher->EditScript, QStringLiteral("txtCode"));
}

double openFloor(Context &c)
{
    return timedOpening(c, c.state<Opening>().floorLauncher->button, QStringLiteral("floorBox"));
}

double testTool(Context &c)
{
    Testing &s = c.state<Testing>();
    return timedTest(s, s.tool->btntest, s.tool->txtCode);
}

double testFloor(Context &c)
{
    Testing &s = c.state<Testing>();
    return timedTest(s, s.floor->testButton, s.floor->box);
}

double okTool(Context &c)
{
    Storing &s = c.state<Storing>();
    // Ok closes the editor, so each repetition opens a new one, before the clock starts.
    const std::unique_ptr<frmScript> editor = s.toolEditor();
    const double elapsed = timedOk(*editor, editor->btnOk);
    s.check(s.toolChecked, "the tool");
    return elapsed;
}

double okFloor(Context &c)
{
    Storing &s = c.state<Storing>();
    const std::unique_ptr<FloorEditor> editor = s.floorEditor();
    const double elapsed = timedOk(*editor, editor->okButton);
    // The floor has a flag of its own, so its first store is checked even after the tool's has
    // passed.
    s.check(s.floorChecked, "the floor");
    return elapsed;
}

double typeTool(Context &c)
{
    Typing &s = c.state<Typing>();
    // Both editors are open for the whole row; only the box that gets the key differs.
    return timedKey(c, s, s.tool->txtCode);
}

double typeFloor(Context &c)
{
    Typing &s = c.state<Typing>();
    return timedKey(c, s, s.floor->box);
}

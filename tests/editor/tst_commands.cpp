// TEST and Ok of the editor dialog, against real compiler runs in a temporary working directory
// and a real script database (a SQLite file, directly or through ODBC). The compilers are small
// shell scripts on POSIX and the tests' fake compiler on Windows, run there by the system's
// command interpreter; the team's stand-in compiler on both.
#include "codebox.h"
#include "frmscript.h"
#include "modalanswer.h"
#include "scriptfile.h"
#include "scripttable.h"
#include "workdir.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

const QString Title = QStringLiteral("The Tervale Classic Server");
const QString Stored = QStringLiteral("SUB Main(Player AS LONG)\r\nEND SUB");
const QString Typed = QStringLiteral("SUB Main(Player AS LONG)\r\n   Main = Continue\r\nEND SUB");
const QByteArray Include
    = "' Tervale script constants\r\nCONST Continue = 1\r\nCONST Cancel = 0\r\n";
const QColor Grey(192, 192, 192);
const QColor White(255, 255, 255);

// A message box as it came up, with the dialog as it looked behind it.
struct Box
{
    // The fields stand in the order in which BoxRecorder's braces fill them, so a new one has to
    // go in at the same place in both.
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString caption;
    QColor codeColor;
    // These four defaults are values that the checks on them reject: no selection starts at -1,
    // and the tests expect the code box without focus and the selection in view. A field left
    // unfilled therefore fails a test instead of passing it.
    int selStart = -1;
    int selLength = -1;
    bool codeBoxFocused = true;
    bool selectionInView = false;
};

// Notes every message box that comes up over `editor` and answers it with its one button.
class BoxRecorder
{
public:
    // The callback keeps `this` and `editor`, so a recorder must stay where it was built and must
    // not outlive the dialog. The tests get this by declaring it after the editor as a local,
    // which destroys it first.
    explicit BoxRecorder(frmScript &editor)
        : m_answer(
            "QMessageBox",
            [this, &editor](QWidget *w) {
                // The cast has no check of its own and rests on the class name handed to
                // ModalAnswer above.
                auto *box = static_cast<QMessageBox *>(w);
                CodeBox *code = editor.txtCode;
                const QRect caret = code->cursorRect();
                // Everything is copied before the click. The click ends the box and lets the
                // command go on, after which the caption, colour and selection may have changed.
                boxes.push_back({ box->text(), box->windowTitle(), box->icon(),
                    box->standardButtons(), editor.windowTitle(), code->backColor(),
                    code->selStart(), code->selLength(), code->hasFocus(),
                    code->viewport()->rect().contains(caret.center()) });
                // Without this click the box's modal loop would go on, and the mouse click in the
                // test that brought it up would not return.
                box->buttons().front()->click();
            },
            ModalAnswer::Every)
    {
    }

    // Declared before m_answer, whose callback appends to it, so it is built first and destroyed
    // last.
    std::vector<Box> boxes;

private:
    ModalAnswer m_answer;
};

// What a NORV.EXE of a kind does: as a shell script on POSIX, in the words of the fake compiler
// (fakecompiler_win.cpp) on Windows. $1 is the input, $2 the listing, $3 the output, $4 the log.
struct CompilerKind
{
    const char *kind;
    const char *shell;
    const char *actions;
};
const CompilerKind Compilers[] = {
    { "no log", ":", "" },
    { "error", "printf '2:Expected END SUB\\r\\n' > \"$4\"", "write $4 2:Expected END SUB\\r\\n" },
    { "no output", ": > \"$4\"", "write $4" },
    { "every byte", ": > \"$4\"; cp bytes.bin \"$3\"", "write $4\ncopy bytes.bin $3" },
    { "empty output", ": > \"$4\"; : > \"$3\"", "write $4\nwrite $3" },
    { "log from file", "cp log.txt \"$4\"", "copy log.txt $4" },
};

// Puts a NORV.EXE of the kind: "none", "stand-in" (the team's stand-in compiler), "not
// executable" (POSIX only) or one of Compilers.
bool putCompiler(const QString &kind)
{
    if (kind == "none")
        return true;
    if (kind == "stand-in")
        return QFile::copy(NORV_STANDIN, "NORV.EXE");
#if !defined(_WIN32)
    if (kind == "not executable")
        return writeBytes("NORV.EXE", "#!/bin/sh\n: > \"$4\"\n");
#endif
    for (const CompilerKind &compiler : Compilers) {
        if (kind != QLatin1String(compiler.kind))
            continue;
#if defined(_WIN32)
        qputenv("TERVALE_FAKE_COMPILER", compiler.actions);
        return QFile::copy(FAKE_COMPILER, "NORV.EXE");
#else
        // Where its output goes tells the window style: nowhere for a hidden run.
        return writeScript("NORV.EXE",
            QByteArray("echo \"$(readlink /proc/$$/fd/1)\" > stdout.txt\n") + compiler.shell);
#endif
    }
    return false;
}

// The path of a file as the ODBC driver takes it. Under Wine the driver is a Unix library that
// would take a C:\ path literally: there the Unix path.
QString driverPath(const QString &file)
{
#if defined(_WIN32)
    using UnixName = char *(__cdecl *)(const wchar_t *);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName)
        return QDir::toNativeSeparators(file);
    char *path = unixName(QDir::toNativeSeparators(file).toStdWString().c_str());
    const QString result = path ? QString::fromUtf8(path) : file;
    HeapFree(GetProcessHeap(), 0, path);
    return result;
#else
    return file;
#endif
}

// Gives 256 bytes, 0x00 to 0xFF in order. NUL, CR, LF and the upper half are all among them, so a
// step that treats compiled code as text would change or cut it. The counter is an int because a
// char could not reach 256 to end the loop.
QByteArray everyByte()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

} // namespace

class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void outcomes_data();
    void outcomes();
    void errorLine_data();
    void errorLine();
    void okStoresSourceAndEveryByte_data();
    void okStoresSourceAndEveryByte();
    void okWithNothingDeletesTheScript();
    void captionsAcrossRuns();
    void refusesWhatTheCodePageCannotHold_data();
    void refusesWhatTheCodePageCannotHold();
    void testByTheStandIn_data();
    void testByTheStandIn();
    void okStoresThroughEitherDriver_data();
    void okStoresThroughEitherDriver();
#if !defined(_WIN32)
    void recoveryFileDuringTheRun_data();
    void recoveryFileDuringTheRun();
    void recoveryFileElsewhereOrAsked_data();
    void recoveryFileElsewhereOrAsked();
    void waitsForAnotherCompileInTheFolder_data();
    void waitsForAnotherCompileInTheFolder();
#endif

private:
    std::unique_ptr<frmScript> openEditor(const QString &source);
    QVariant storedData(const QString &name) const;

    std::unique_ptr<QTemporaryDir> m_dataHome; // the user's data location, where recovery files go
    // The members stand in the order init() fills them, and cleanup() resets them in reverse, as
    // the destructor would.
    std::unique_ptr<WorkDir> m_dir;
    std::unique_ptr<ScriptFile> m_file;
    std::unique_ptr<ScriptTable> m_table;
};

void TestCommands::initTestCase()
{
#if defined(_WIN32)
    // Recovery files go to a test location, not to the user's own; on POSIX XDG_DATA_HOME,
    // set for each test, says where.
    QStandardPaths::setTestModeEnabled(true);
#endif
}

// Builds the surroundings from the outside in: the data location, the working directory, the
// database file, then the table object that the dialog works on.
void TestCommands::init()
{
    m_dataHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataHome->isValid());
    // QStandardPaths takes the data location from this variable on Linux. Without it, the recovery
    // files would go to the data folder of whoever runs the tests.
    qputenv("XDG_DATA_HOME", m_dataHome->path().toUtf8());
    m_dir = std::make_unique<WorkDir>();
    m_file = std::make_unique<ScriptFile>();
    QString error;
    // The table opens the database by its path, so the ScriptFile must exist first. From here on
    // there are two ways into one database: m_table for the dialog, m_file for the checks.
    m_table = ScriptTable::open(m_file->path(), &error);
    QVERIFY2(m_table, qPrintable(error));
    // JOINGAME is the script being edited. OTHER is a bystander, there to show that a store or a
    // delete touches one row only.
    QVERIFY(m_file->put(QStringLiteral("JOINGAME"), Stored));
    QVERIFY(m_file->put(QStringLiteral("OTHER"), QStringLiteral("x")));
}

// Inside out: the table goes before the database file it has opened, and the file before the
// directories.
void TestCommands::cleanup()
{
    m_table.reset();
    m_file.reset();
    m_dir.reset();
    m_dataHome.reset();
}

// Sets name and text straight into the widgets instead of loading the script, so the text can
// differ from the stored one. The dialog is built on *m_table; as a local of the test it is gone
// before cleanup() resets the table.
std::unique_ptr<frmScript> TestCommands::openEditor(const QString &source)
{
    auto editor = std::make_unique<frmScript>(*m_table);
    editor->lblName->setText(QStringLiteral("JOINGAME"));
    editor->txtCode->setText(source);
    // The tests check visibility and focus and click the buttons, all of which need a shown
    // dialog.
    editor->show();
    return editor;
}

// Reads the compiled bytes through m_file's connection and not the dialog's, so only what really
// reached the database counts. An invalid QVariant comes back both when there is no such row and
// when the query fails, as it does once the table has been renamed.
QVariant TestCommands::storedData(const QString &name) const
{
    QSqlQuery q(m_file->peer());
    q.prepare(QStringLiteral("SELECT Data FROM Scripts WHERE Name = ?"));
    q.addBindValue(name);
    return q.exec() && q.next() ? q.value(0) : QVariant();
}

void TestCommands::outcomes_data()
{
    QTest::addColumn<bool>("ok"); // else TEST
    QTest::addColumn<QString>("compiler");
    QTest::addColumn<QString>("include"); // NORV.INC's bytes, or "none"
    QTest::addColumn<QString>("trouble"); // what else goes wrong: "", "folder", "table gone"
    QTest::addColumn<QString>("text"); // the one message; a null text: no message at all
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("title");

    const int warning = QMessageBox::Warning;
    const int plain = QMessageBox::NoIcon;
    const QString inc = QStringLiteral("CONST Continue = 1\r\n");
    for (const bool ok : { true, false }) {
        const char *b = ok ? "Ok" : "TEST";
        QTest::addRow("%s: no compiler", b)
            << ok << "none" << inc << ""
            << (ok ? "Unable to execute norv.exe!error2" : "Unable to execute norv.exe!") << warning
            << Title;
        QTest::addRow("%s: no include file", b) << ok << "error"
                                                << "none"
                                                << ""
                                                << "File 'norv.inc' not found!" << warning << Title;
#if !defined(_WIN32)
        QTest::addRow("%s: not started", b)
            << ok << "not executable" << inc << ""
            << (ok ? "Unable to execute norv.exe!error1" : "Unable to execute norv.exe!") << warning
            << Title;
#endif
        QTest::addRow("%s: no log", b) << ok << "no log" << inc << ""
                                       << "Error: script.log not found!" << warning << Title;
        QTest::addRow("%s: compile error", b) << ok << "error" << inc << ""
                                              << "Expected END SUB" << warning << Title;
        QTest::addRow("%s: no output", b)
            << ok << "no output" << inc << ""
            << "An unknown error occurred when assembling script!" << plain << Title;
        QTest::addRow("%s: compiled by the stand-in", b)
            << ok << "stand-in" << inc << ""
            << (ok ? QString() : QStringLiteral("Script compiled successfully!")) << plain
            << "Project1";
#if !defined(_WIN32)
        // On Windows the reason is in the system's words (Wine's differ from Windows').
        QTest::addRow("%s: the input file cannot be written", b)
            << ok << "stand-in" << inc << "folder"
            << "Cannot write \"script.bas\": Is a directory" << warning << Title;
#endif
    }
    QTest::newRow("Ok: compiled, but the store fails") << true << "stand-in" << inc << "table gone"
                                                       << "<the table's error>" << warning << Title;
}

void TestCommands::outcomes()
{
    QFETCH(bool, ok);
    QFETCH(QString, compiler);
    QFETCH(QString, include);
    QFETCH(QString, trouble);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QFETCH(QString, title);

    QVERIFY(putCompiler(compiler));
    if (include != "none")
        QVERIFY(writeBytes("NORV.INC", include.toLatin1()));
    if (trouble == "folder")
        QVERIFY(QDir().mkdir("script.bas"));
    if (trouble == "table gone")
        QVERIFY(m_file->exec(QStringLiteral("ALTER TABLE Scripts RENAME TO Gone")));
    const QVariant dataBefore = storedData(QStringLiteral("JOINGAME"));

    const auto editor = openEditor(Typed);
    BoxRecorder recorder(*editor);
    QTest::mouseClick(ok ? editor->btnOk : editor->btntest, Qt::LeftButton);

    const QString runCaption = ok ? QStringLiteral("The Tervale Online Classic [Compiling Script]")
                                  : QStringLiteral("The Tervale Online [Compiling Script]");
    const bool stored = ok && compiler == "stand-in" && trouble.isEmpty();
    if (trouble == "table gone")
        text = m_table->lastError();
    if (text.isNull()) {
        QCOMPARE(recorder.boxes.size(), std::size_t(0));
    } else {
        QCOMPARE(recorder.boxes.size(), std::size_t(1));
        const Box &box = recorder.boxes.front();
        QCOMPARE(box.text, text);
        QCOMPARE(int(box.icon), icon);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.title, title);
        // The dialog still looks busy while the outcome is read.
        QCOMPARE(box.caption, runCaption);
        QCOMPARE(box.codeColor, Grey);
    }

#if !defined(_WIN32)
    const bool ran = (compiler == "no log" || compiler == "error" || compiler == "no output")
        && include != "none";
    QCOMPARE(QFile::exists("stdout.txt"), ran);
    if (ran)
        QCOMPARE(readBytes("stdout.txt") == "/dev/null\n", ok);
#endif

    QCOMPARE(editor->isVisible(), !stored);
    QCOMPARE(editor->txtCode->text(), Typed);
    if (stored) {
        // Closed, and left as it was when it closed.
        QCOMPARE(editor->windowTitle(), runCaption);
        QCOMPARE(editor->txtCode->backColor(), Grey);
        QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(Typed));
        QCOMPARE(storedData(QStringLiteral("JOINGAME")).toByteArray(), readBytes("SCRIPT.BIN"));
    } else {
        QCOMPARE(editor->windowTitle(),
            ok ? QStringLiteral("The Tervale Online Classic [Editing Script]")
               : QStringLiteral("The Tervale Online [Editing Script]"));
        QCOMPARE(editor->txtCode->backColor(), White);
        QCOMPARE(editor->txtCode->foreColor(), QColor(0, 255, 0));
        // The next keystrokes go to the text, not to the button again.
        QCOMPARE(editor->focusWidget(), editor->txtCode);
        if (trouble != "table gone") {
            QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(Stored));
            QCOMPARE(storedData(QStringLiteral("JOINGAME")), dataBefore);
            QCOMPARE(m_file->rows(), 2);
        }
    }
}

void TestCommands::errorLine_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("log"); // the log's first line; NORV.INC has three lines
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("message");

    // The caret stands at 1 before the run: where nothing is selected, it stays there.
    const QString three = QStringLiteral("L0\r\nLINE1\r\nlast");
    QTest::newRow("first line") << false << three << QByteArray("4:First") << 0 << 2 << "First";
    QTest::newRow("middle line") << true << three << QByteArray("5: Middle") << 4 << 5 << " Middle";
    // 6 - 3 = 3, the last line. It starts at 4 + 5 + 2 = 11, and its 4 characters run to the end
    // of the text.
    QTest::newRow("last line, no final break, to the end")
        << false << three << QByteArray("6:x") << 11 << 4 << "x";
    QTest::newRow("the empty line after a final break")
        << false << QStringLiteral("L0\r\n") << QByteArray("5:x") << 4 << 0 << "x";
    QTest::newRow("past the last line") << false << three << QByteArray("7:x") << 1 << 0 << "x";
    // 2147483651 - 3 = 2147483648, one more than a 32-bit int can hold. It must count as past the
    // end and not wrap round to some other line.
    QTest::newRow("the largest line there can be")
        << true << three << QByteArray("2147483651:x") << 1 << 0 << "x";
    // 3 - 3 = 0 lies before the text's first line, so the message is shown but nothing gets
    // selected.
    QTest::newRow("the include file's last line (-1)")
        << false << three << QByteArray("3:inc") << 1 << 0 << "inc";
    QTest::newRow("inside the include file") << true << three << QByteArray("1:x") << 1 << 0 << "x";
    QTest::newRow("no line") << false << three << QByteArray("no colon here") << 1 << 0
                             << "no colon here";
    // With no number before the colon, the whole log line is the message, colon included.
    QTest::newRow("colon first") << false << three << QByteArray(":x 5") << 1 << 0 << ":x 5";
    QTest::newRow("empty message") << false << three << QByteArray("5:") << 4 << 5 << "";

    // Far down a long script with tabs and a lone LF: the line is scrolled into view.
    QString longSource;
    // Each round adds 12 characters: a tab, "line ", three digits and a lone LF make 10, CR LF
    // makes 2. The zero padding keeps all rounds equally long.
    for (int i = 0; i < 300; ++i)
        longSource += QStringLiteral("\tline %1\n\r\n").arg(i, 3, 10, QLatin1Char('0'));
    longSource += QStringLiteral("END");
    // 254 - 3 = 251, so 250 lines of 12 come before it and the selection starts at 3000. Its
    // length of 10 takes in the lone LF, which does not end a line here.
    QTest::newRow("far down") << true << longSource << QByteArray("254:x") << 250 * 12 << 10 << "x";
}

void TestCommands::errorLine()
{
    QFETCH(bool, ok);
    QFETCH(QString, source);
    QFETCH(QByteArray, log);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, message);

    QVERIFY(putCompiler("log from file"));
    // Three lines, the number that the expected positions in errorLine_data() are worked out from.
    QVERIFY(writeBytes("NORV.INC", "a\r\nb\r\nc\r\n"));
    QVERIFY(writeBytes("log.txt", log + "\r\n"));
    const auto editor = openEditor(source);
    // At 1 and not 0, so that a caret left alone can be told from one moved to the start of the
    // text.
    editor->txtCode->setSelStart(1);
    BoxRecorder recorder(*editor);
    QTest::mouseClick(ok ? editor->btnOk : editor->btntest, Qt::LeftButton);

    QCOMPARE(recorder.boxes.size(), std::size_t(1));
    const Box &box = recorder.boxes.front();
    QCOMPARE(box.text, message);
    QCOMPARE(int(box.icon), int(QMessageBox::Warning));
    QCOMPARE(box.title, Title);
    // Selected before the message came up, and still marked and in view under it.
    QCOMPARE(box.selStart, selStart);
    QCOMPARE(box.selLength, selLength);
    QVERIFY(!box.codeBoxFocused);
    QVERIFY(box.selectionInView);
    QCOMPARE(editor->txtCode->text(), source);
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(Stored));
    // Back in the code box after the run, the error line still selected, ready for the fix.
    QCOMPARE(editor->focusWidget(), editor->txtCode);
    QCOMPARE(editor->txtCode->selStart(), selStart);
    QCOMPARE(editor->txtCode->selLength(), selLength);
}

void TestCommands::okStoresSourceAndEveryByte_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("input"); // what "script.bas" holds after the include line

    // Typed is plain ASCII, so toLatin1() gives the same bytes as the compiler's code page.
    QTest::newRow("plain") << Typed << Typed.toLatin1();
    // The euro sign becomes 0x80 and U+0178 becomes 0x9F, as in Windows-1252, where Latin-1 would
    // have no place for them. U+0081 and U+009D, which that code page leaves unassigned, keep
    // their own value as a byte.
    QTest::newRow("the code page's upper half")
        << QStringLiteral("PRINT \"\u00E9 \u20AC \u0081 \u009D \u00FF \u0178\"")
        << QByteArray("PRINT \"\xE9 \x80 \x81 \x9D \xFF \x9F\"");
    QTest::newRow("tabs") << QStringLiteral("\tA\t\tB\t") << QByteArray("\tA\t\tB\t");
    // Lone CRs and LFs must reach the compiler as they are, not be made into CR LF pairs.
    QTest::newRow("lone CR and lone LF")
        << QStringLiteral("a\rb\nc\r\n\n\r") << QByteArray("a\rb\nc\r\n\n\r");
    // 200009 characters without a break. The letter near the end must arrive as 0xC6, which shows
    // that the tail is neither cut off nor left unconverted.
    const QString longLine = QStringLiteral("PRINT \"") + QString(200000, QLatin1Char('x'))
        + QStringLiteral("\u00C6\"");
    QTest::newRow("a very long line")
        << longLine << QByteArray("PRINT \"") + QByteArray(200000, 'x') + QByteArray("\xC6\"");
}

void TestCommands::okStoresSourceAndEveryByte()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, input);

    QVERIFY(putCompiler("every byte"));
    QVERIFY(writeBytes("NORV.INC", "i\r\n"));
    // The compiler script copies this file to its output, so the compiled bytes are known and do
    // not depend on the source.
    QVERIFY(writeBytes("bytes.bin", everyByte()));
    const auto editor = openEditor(source);
    BoxRecorder recorder(*editor);
    QTest::mouseClick(editor->btnOk, Qt::LeftButton);

    QVERIFY(recorder.boxes.empty());
    QVERIFY(!editor->isVisible());
    // The compiler's input is the include file, the text in the code page, and one more CR LF
    // after it.
    QCOMPARE(readBytes("script.bas"), "i\r\n" + input + "\r\n");
    // Read back as the game server would, through a connection of its own.
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(source));
    QCOMPARE(storedData(QStringLiteral("JOINGAME")).toByteArray(), everyByte());
    QCOMPARE(m_file->source(QStringLiteral("OTHER")), QVariant(QStringLiteral("x")));
    QCOMPARE(m_file->rows(), 2);
}

// An empty text with an empty output file removes the row. The output file has to exist: had it
// been missing, the run would end with the "unknown error" box as in outcomes().
void TestCommands::okWithNothingDeletesTheScript()
{
    QVERIFY(putCompiler("empty output"));
    QVERIFY(writeBytes("NORV.INC", ""));
    const auto editor = openEditor(QString());
    BoxRecorder recorder(*editor);
    QTest::mouseClick(editor->btnOk, Qt::LeftButton);

    QVERIFY(recorder.boxes.empty());
    QVERIFY(!editor->isVisible());
    // nullopt means that the row itself is gone, not that it holds an empty source.
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), std::nullopt);
    QCOMPARE(m_file->source(QStringLiteral("OTHER")), QVariant(QStringLiteral("x")));
}

// Runs TEST twice and then Ok in one dialog, to show that each run sets its own caption and colour
// and that nothing sticks from the run before. Each click adds a pair to both lists: the look
// under the box, then the look afterwards.
void TestCommands::captionsAcrossRuns()
{
    QVERIFY(putCompiler("error"));
    QVERIFY(writeBytes("NORV.INC", ""));
    const auto editor = openEditor(Typed);
    BoxRecorder recorder(*editor);
    QStringList captions;
    QList<QColor> colours;
    for (QPushButton *button : { editor->btntest, editor->btntest, editor->btnOk }) {
        QTest::mouseClick(button, Qt::LeftButton);
        // back() on an empty vector is undefined, so a click that brought up no box has to end the
        // test here.
        QVERIFY(!recorder.boxes.empty());
        captions << recorder.boxes.back().caption << editor->windowTitle();
        colours << recorder.boxes.back().codeColor << editor->txtCode->backColor();
    }
    QCOMPARE(recorder.boxes.size(), std::size_t(3));
    QCOMPARE(captions,
        QStringList({ "The Tervale Online [Compiling Script]",
            "The Tervale Online [Editing Script]", "The Tervale Online [Compiling Script]",
            "The Tervale Online [Editing Script]", "The Tervale Online Classic [Compiling Script]",
            "The Tervale Online Classic [Editing Script]" }));
    QCOMPARE(colours, QList<QColor>({ Grey, White, Grey, White, Grey, White }));
    QVERIFY(editor->isVisible());
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(Stored));
}

void TestCommands::refusesWhatTheCodePageCannotHold_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("selStart"); // the line of the character, selected
    QTest::addColumn<int>("selLength");

    const QString after = QStringLiteral(", which the compiler's code page cannot hold. Nothing "
                                         "was compiled.");
    for (const bool ok : { true, false }) {
        const char *b = ok ? "Ok" : "TEST";
        QTest::addRow("%s: a letter with a macron on line 3", b)
            << ok << QStringLiteral("L1\r\nL2\r\nab\u0101c\r\nEND")
            << "Line 3 holds the character U+0101 (\u0101)" + after << 8 << 4;
        QTest::addRow("%s: beyond the BMP, one character", b)
            << ok << QStringLiteral("x\r\nSAY \"\U0001F600\"")
            << "Line 2 holds the character U+1F600 (\U0001F600)" + after << 3 << 8;
        QTest::addRow("%s: a lone surrogate, not shown", b)
            << ok << QStringLiteral("a") + QChar(0xD800)
            << "Line 1 holds the character U+D800" + after << 0 << 2;
        QTest::addRow("%s: a lone CR is no line break", b)
            << ok << QStringLiteral("a\rb\u4E2D\r\nc")
            << "Line 1 holds the character U+4E2D (\u4E2D)" + after << 0 << 4;
        QTest::addRow("%s: the first of several", b)
            << ok << QStringLiteral("ok \u20AC\r\n\u0416\r\n\u0101")
            << "Line 2 holds the character U+0416 (\u0416)" + after << 6 << 1;
        // A stored source may hold one; shown, it would break the message's line.
        QTest::addRow("%s: a line separator, not shown", b)
            << ok << QStringLiteral("a\u2028b\r\nc") << "Line 1 holds the character U+2028" + after
            << 0 << 3;
    }
}

void TestCommands::refusesWhatTheCodePageCannotHold()
{
    QFETCH(bool, ok);
    QFETCH(QString, source);
    QFETCH(QString, message);
    QFETCH(int, selStart);
    QFETCH(int, selLength);

    // This compiler would succeed if it were started, so a missing script.bas and stdout.txt can
    // only come from the refusal.
    QVERIFY(putCompiler("every byte"));
    QVERIFY(writeBytes("NORV.INC", "i\r\n"));
    QVERIFY(writeBytes("bytes.bin", "compiled"));
    const auto editor = openEditor(source);
    BoxRecorder recorder(*editor);
    QTest::mouseClick(ok ? editor->btnOk : editor->btntest, Qt::LeftButton);

    QCOMPARE(recorder.boxes.size(), std::size_t(1));
    const Box &box = recorder.boxes.front();
    QCOMPARE(box.text, message);
    QCOMPARE(int(box.icon), int(QMessageBox::Warning));
    QCOMPARE(box.title, Title);
    QCOMPARE(box.selStart, selStart);
    QCOMPARE(box.selLength, selLength);
    // Refused before anything of a run: not staged, not compiled, not stored, no busy look.
    QCOMPARE(box.caption, QStringLiteral("The Tervale Online Classic [Editing Script]"));
    // Black is the code box's colour before any run. A run that has ended leaves it White, so
    // black shows that none began.
    QCOMPARE(box.codeColor, QColor(0, 0, 0));
    QVERIFY(!QFile::exists("script.bas"));
    QVERIFY(!QFile::exists("stdout.txt"));
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->txtCode->text(), source);
    QCOMPARE(editor->focusWidget(), editor->txtCode);
    QCOMPARE(editor->txtCode->selStart(), selStart);
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(Stored));
    // The bytes that put() stored in init(). The length is given because a QByteArray made from
    // the literal alone would stop at the zero byte.
    QCOMPARE(storedData(QStringLiteral("JOINGAME")).toByteArray(), QByteArray("\x01\x00\x02", 3));
}

void TestCommands::testByTheStandIn_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");

    QTest::newRow("compiled") << Typed << "Script compiled successfully!"
                              << "Project1" << 0 << 0;
    // The stand-in's error on the third line of the source: that line is selected.
    QTest::newRow("an error") << QStringLiteral(
        "SUB Main(Player AS LONG)\r\n   Main = Continue\r\n   $$$\r\nEND SUB")
                              << "Syntax error" << Title << 46 << 6;
}

// TEST with the stand-in compiler: the outcome told, nothing stored, nothing left running.
void TestCommands::testByTheStandIn()
{
    QFETCH(QString, source);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(int, selStart);
    QFETCH(int, selLength);

    QVERIFY(putCompiler("stand-in"));
    QVERIFY(writeBytes("NORV.INC", Include));
    const auto editor = openEditor(source);
    editor->txtCode->setSelStart(0);
    BoxRecorder recorder(*editor);
    QTest::mouseClick(editor->btntest, Qt::LeftButton);

    QCOMPARE(recorder.boxes.size(), std::size_t(1));
    QCOMPARE(recorder.boxes.front().text, text);
    QCOMPARE(recorder.boxes.front().title, title);
    QCOMPARE(recorder.boxes.front().selStart, selStart);
    QCOMPARE(recorder.boxes.front().selLength, selLength);
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->windowTitle(), QStringLiteral("The Tervale Online [Editing Script]"));
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(Stored));
    QVERIFY(!QFile::exists("COMPILE.BAT"));
    QVERIFY(noChildLeft());
}

void TestCommands::okStoresThroughEitherDriver_data()
{
    QTest::addColumn<bool>("odbc");
    QTest::newRow("SQLite file") << false;
    QTest::newRow("through ODBC") << true;
}

// Ok with the stand-in compiler: compiled, stored, the editor closed. Through ODBC the table is
// the same file, reached by the system's driver manager (on Linux and under Wine: unixODBC with
// its SQLite3 driver).
void TestCommands::okStoresThroughEitherDriver()
{
    QFETCH(bool, odbc);

    if (odbc) {
        QString error;
        m_table = ScriptTable::open(
            QStringLiteral("odbc:DRIVER={SQLite3};Database=%1").arg(driverPath(m_file->path())),
            &error);
        if (!m_table && qEnvironmentVariable("CI") != QLatin1String("true"))
            QSKIP(qPrintable(error));
        QVERIFY2(m_table, qPrintable(error));
    }
    QVERIFY(putCompiler("stand-in"));
    QVERIFY(writeBytes("NORV.INC", Include));
    const QString source = QString::fromUtf16(
        u"SUB Main(Player AS LONG)\r\n   PRINT \"\u00E9 \u20AC\"\r\n   Main = Continue\r\nEND SUB");
    const auto editor = openEditor(source);
    BoxRecorder recorder(*editor);
    QTest::mouseClick(editor->btnOk, Qt::LeftButton);

    QVERIFY(recorder.boxes.empty());
    QVERIFY(!editor->isVisible());
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(source));
    // The compiler's bytes exactly, NUL and high bytes included.
    const QByteArray bin = readBytes("SCRIPT.BIN");
    QVERIFY(bin.startsWith(QByteArray("NRV\0\x01\xFF", 6)));
    QCOMPARE(storedData(QStringLiteral("JOINGAME")).toByteArray(), bin);
    QCOMPARE(m_file->source(QStringLiteral("OTHER")), QVariant(QStringLiteral("x")));
    QCOMPARE(m_file->rows(), 2);
    QVERIFY(noChildLeft());
}

#if !defined(_WIN32)

void TestCommands::recoveryFileDuringTheRun_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("outcome"); // what the compiler does after the snapshot
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<bool>("closes");

    // An empty log and an output file make a successful compile; the other one writes only an
    // error to the log.
    const QByteArray compiled = ": > \"$4\"; printf 'bytes' > \"$3\"";
    const QByteArray failed = "printf '2:Expected END SUB\\r\\n' > \"$4\"";
    QTest::newRow("TEST, compiled") << false << compiled << "" << false;
    QTest::newRow("TEST, a compile error") << false << failed << "" << false;
    QTest::newRow("Ok, compiled and stored") << true << compiled << "" << true;
    QTest::newRow("Ok, a compile error") << true << failed << "" << false;
    // The recovery file goes even though nothing was stored, as the text is still there in the
    // open dialog.
    QTest::newRow("Ok, compiled, the store fails") << true << compiled << "table gone" << false;
}

void TestCommands::recoveryFileDuringTheRun()
{
    QFETCH(bool, ok);
    QFETCH(QByteArray, outcome);
    QFETCH(QString, trouble);
    QFETCH(bool, closes);

    // The compiler copies what the user's data location holds while it runs.
    const QString recovery
        = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/recovery";
    QVERIFY(writeBytes("NORV.INC", "i\r\n"));
    QVERIFY(writeScript(
        "NORV.EXE", "mkdir snapshot && cp \"" + recovery.toUtf8() + "\"/* snapshot/\n" + outcome));
    if (trouble == "table gone")
        QVERIFY(m_file->exec(QStringLiteral("ALTER TABLE Scripts RENAME TO Gone")));
    // Kept exactly: tabs, lone breaks and the code page's upper half.
    const QString source = QStringLiteral("SUB Main\t(x)\r\n\r y\n \u00E9\u20AC\u0081\r\nEND SUB");
    const auto editor = openEditor(source);
    BoxRecorder recorder(*editor);
    QTest::mouseClick(ok ? editor->btnOk : editor->btntest, Qt::LeftButton);

    QCOMPARE(editor->isVisible(), !closes);
    // The text's file, and the lock that tells other editors it is in use.
    const QStringList kept = QDir("snapshot").entryList(QDir::Files);
    QCOMPARE(kept.size(), 2);
    QVERIFY(kept[1] == kept[0] + ".lock");
    const QByteArray content = readBytes("snapshot/" + kept.front());
    // A header naming the database and the script, then the text as the compiler is given it.
    QVERIFY2(content.contains(m_table->label().toUtf8()), content.constData());
    QVERIFY2(content.contains("JOINGAME"), content.constData());
    QVERIFY2(content.endsWith("\n\nSUB Main\t(x)\r\n\r y\n \xE9\x80\x81\r\nEND SUB"),
        content.constData());
    // The command has ended: the text's file is gone; the lock stays with an open editor, for
    // its next command, and goes with it.
    QCOMPARE(QDir(recovery).entryList({ "*.recovery" }, QDir::Files), QStringList());
    if (editor->isVisible())
        editor->closeEditor();
    QCOMPARE(QDir(recovery).entryList(QDir::Files), QStringList());
}

void TestCommands::recoveryFileElsewhereOrAsked_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("places"); // what can be written: "second", "none, Yes", "none, No"
    for (const bool ok : { true, false }) {
        const char *b = ok ? "Ok" : "TEST";
        QTest::addRow("%s: the temporary folder instead", b) << ok << "second";
        QTest::addRow("%s: nowhere, compiled all the same", b) << ok << "none, Yes";
        QTest::addRow("%s: nowhere, not compiled", b) << ok << "none, No";
    }
}

void TestCommands::recoveryFileElsewhereOrAsked()
{
    QFETCH(bool, ok);
    QFETCH(QString, places);
    // The data location lies under a file, where no folder can be made; the temporary folder
    // too, unless it is to take the file.
    QVERIFY(writeBytes("home", ""));
    qputenv("XDG_DATA_HOME", QDir::current().filePath("home").toUtf8());
    QVERIFY(QDir().mkdir("tmp"));
    qputenv("TMPDIR", QDir::current().filePath(places == "second" ? "tmp" : "home").toUtf8());
    const QString second
        = QDir::current().filePath(QStringLiteral("tmp/tervale-script-editor-%1").arg(::geteuid()));
    // The compiler notes what the second place holds while it runs.
    QVERIFY(writeBytes("NORV.INC", "i\r\n"));
    QVERIFY(writeScript("NORV.EXE",
        "ls -l \"" + second.toUtf8() + "\" > held.txt 2>&1; stat -c %a \"" + second.toUtf8()
            + "\" >> held.txt 2>&1; : > \"$4\"; printf 'bytes' > \"$3\""));
    const auto editor = openEditor(Typed);
    QStringList texts;
    const ModalAnswer boxes(
        "QMessageBox",
        [&](QWidget *w) {
            auto *box = static_cast<QMessageBox *>(w);
            texts.append(box->text());
            const bool question = box->button(QMessageBox::Yes);
            box->button(!question              ? QMessageBox::Ok
                       : places == "none, Yes" ? QMessageBox::Yes
                                               : QMessageBox::No)
                ->click();
        },
        ModalAnswer::Every);
    QTest::mouseClick(ok ? editor->btnOk : editor->btntest, Qt::LeftButton);

    const bool compiled = places != "none, No";
    QCOMPARE(QFile::exists("held.txt"), compiled);
    QStringList expected;
    if (places != "second") {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        expected.append(
            QStringLiteral("The text could not be saved to a recovery file: the "
                           "folder \"%1/recovery\" could not be made; the folder "
                           "\"%2\" could not be made. Compile without one? If the "
                           "editor ended during the compile, the edit would be lost.")
                .arg(data,
                    QDir::current().filePath(
                        QStringLiteral("home/tervale-script-editor-%1").arg(::geteuid()))));
    } else {
        // Kept in the second place, private to the user, while the compiler ran.
        const QByteArray held = readBytes("held.txt");
        QVERIFY2(held.contains("-rw------- "), held.constData());
        QVERIFY2(held.contains(".recovery\n"), held.constData());
        QVERIFY2(held.endsWith("\n700\n"), held.constData());
    }
    if (compiled && !ok)
        expected.append(QStringLiteral("Script compiled successfully!"));
    QCOMPARE(texts, expected);
    QCOMPARE(editor->isVisible(), !(compiled && ok));
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(compiled && ok ? Typed : Stored));
    if (!compiled) {
        QVERIFY(!QFile::exists("script.bas"));
        QCOMPARE(editor->txtCode->text(), Typed);
        QCOMPARE(editor->txtCode->backColor(), White);
    }
    // Nothing left behind by a command that ended, once its editor is closed.
    QCOMPARE(QDir(second).entryList({ "*.recovery" }, QDir::Files), QStringList());
    if (editor->isVisible())
        editor->closeEditor();
    QCOMPARE(QDir(second).entryList(QDir::Files), QStringList());
    qunsetenv("TMPDIR");
}

void TestCommands::waitsForAnotherCompileInTheFolder_data()
{
    QTest::addColumn<bool>("waitOn");
    QTest::newRow("give up") << false;
    QTest::newRow("wait, and the other ends") << true;
}

// Another process compiles in the folder (this test holds the folder's lock as its run would):
// the editor waits in its compiling look, asks after 10 s, and either waits on or gives up
// with nothing lost.
void TestCommands::waitsForAnotherCompileInTheFolder()
{
    QFETCH(bool, waitOn);
    QVERIFY(putCompiler("stand-in"));
    QVERIFY(writeBytes("NORV.INC", ""));
    int held = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    const auto editor = openEditor(Typed);
    std::vector<Box> boxes;
    QElapsedTimer clock;
    qint64 askedAfter = 0;
    ModalAnswer answer(
        "QMessageBox",
        [&](QWidget *w) {
            auto *box = static_cast<QMessageBox *>(w);
            boxes.push_back({ box->text(), box->windowTitle(), box->icon(), box->standardButtons(),
                editor->windowTitle(), editor->txtCode->backColor() });
            if (boxes.size() > 1) {
                box->buttons().front()->click();
                return;
            }
            askedAfter = clock.elapsed();
            if (waitOn) {
                ::close(held); // the other run ends while the question is up
                held = -1;
            }
            box->button(waitOn ? QMessageBox::Yes : QMessageBox::No)->click();
        },
        ModalAnswer::Every);
    clock.start();
    QTest::mouseClick(editor->btnOk, Qt::LeftButton);
    if (held >= 0)
        ::close(held);

    QVERIFY(!boxes.empty());
    QVERIFY2(askedAfter >= 10000, qPrintable(QString::number(askedAfter)));
    QCOMPARE(boxes[0].text,
        QStringLiteral("Another compile runs in this folder (process %1), and this one waits "
                       "for it to end.\n\nWait for it? No gives this compile up. Nothing is "
                       "lost either way.")
            .arg(::getpid()));
    QCOMPARE(boxes[0].title, Title);
    QCOMPARE(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(boxes[0].caption, QStringLiteral("The Tervale Online Classic [Compiling Script]"));
    QCOMPARE(boxes[0].codeColor, Grey);
    if (waitOn) {
        // The compile went ahead: Ok stored the script and closed the editor.
        QCOMPARE(boxes.size(), std::size_t(1));
        QVERIFY(!editor->isVisible());
        QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(Typed));
        return;
    }
    QCOMPARE(boxes.size(), std::size_t(2));
    QCOMPARE(boxes[1].text,
        QStringLiteral("Nothing was compiled: another compile runs in this folder."));
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->txtCode->text(), Typed);
    QCOMPARE(editor->windowTitle(), QStringLiteral("The Tervale Online Classic [Editing Script]"));
    QCOMPARE(editor->txtCode->backColor(), White);
    QVERIFY(!QFileInfo::exists("script.bas"));
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(Stored));
}

#endif

// Provides main() with an application object, which the widgets need. The moc file comes after it
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"

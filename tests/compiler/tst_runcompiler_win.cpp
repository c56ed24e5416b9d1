/*
 * Compiles small sources through real child processes on Windows, with a scripted fake in the
 * compiler's place, and checks the outcome handed to the handler, the files on disk and what is
 * left behind. A test enters a fresh WorkDir, plants NORV.EXE, NORV.INC and perhaps leftovers by
 * relative name, then calls run(), which hands the fake its script through the environment. In a
 * script a real newline parts two commands, while a doubled backslash escape reaches the fake
 * unexpanded. Working directory and environment belong to the whole process, so the tests rely on
 * running one after another.
 */
#include "codepage.h"
#include "runcompiler.h"

#include "compilerrun.h"

#include <QTest>

#include <windows.h>

// Lets a test table hold an optional line number as a column and QFETCH take it out again by type.
Q_DECLARE_METATYPE(std::optional<std::int32_t>)

// A whole compiler run on Windows: "COMPILE.BAT" run by the system's command interpreter,
// which starts the fake compiler (FAKE_COMPILER, copied as "NORV.EXE"); it does what
// TERVALE_FAKE_COMPILER says (see fakecompiler_win.cpp): $1 is the input, $3 the output, $4
// the log.
namespace {

// A run with the fake compiler doing `compiler`.
Run run(const QString &source, const QByteArray &compiler, int windowStyle = SW_HIDE)
{
    // Child processes inherit this process's environment, so the script must be set before the run
    // starts and stay set until it returns. It is then removed, so that a later test does not
    // inherit it.
    qputenv("TERVALE_FAKE_COMPILER", compiler);
    Run result = run(source, windowStyle);
    qunsetenv("TERVALE_FAKE_COMPILER");
    return result;
}

} // namespace

// Qt Test calls a slot once for each row that the slot of the same name ending in _data adds;
// QFETCH finds a column by its name and type, so both must match in the two slots.
class TestRunCompilerWin : public QObject
{
    Q_OBJECT

private slots:
    void missingFiles_data();
    void missingFiles();
    void outcomes_data();
    void outcomes();
    void allByteValues();
    void staging_data();
    void staging();
    void commandLine_data();
    void commandLine();
    void consoleOfItsOwn_data();
    void consoleOfItsOwn();
    void staleFilesNeverRead_data();
    void staleFilesNeverRead();
    void fileFailure();
};

void TestRunCompilerWin::missingFiles_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<int>("value");

    // With both files absent the missing compiler is the one reported, so the compiler is looked
    // for ahead of the include. In the other rows "dir:" asks for a directory, and the letters
    // after "+" for the hidden and system attributes.
    QTest::newRow("nothing") << QStringList() << int(CompileOutcome::CompilerMissing);
    QTest::newRow("compiler a directory")
        << QStringList { "dir:NORV.EXE", "NORV.INC" } << int(CompileOutcome::CompilerMissing);
    QTest::newRow("compiler hidden")
        << QStringList { "NORV.EXE+h", "NORV.INC" } << int(CompileOutcome::CompilerMissing);
    QTest::newRow("compiler a system file")
        << QStringList { "NORV.EXE+s", "NORV.INC" } << int(CompileOutcome::CompilerMissing);
    QTest::newRow("no include") << QStringList { "NORV.EXE" }
                                << int(CompileOutcome::IncludeMissing);
    QTest::newRow("include hidden and system")
        << QStringList { "NORV.EXE", "norv.inc+hs" } << int(CompileOutcome::IncludeMissing);
    QTest::newRow("include a directory")
        << QStringList { "NORV.EXE", "dir:norv.inc" } << int(CompileOutcome::IncludeMissing);
}

void TestRunCompilerWin::missingFiles()
{
    QFETCH(QStringList, setup);
    QFETCH(int, value);

    WorkDir dir;
    for (const QString &entry : setup)
        QVERIFY(createWithAttributes(entry));
    // A batch file an earlier run left, and its log, are not touched.
    QVERIFY(writeBytes("COMPILE.BAT", "old batch"));
    QVERIFY(writeBytes("SCRIPT.LOG", "3:old"));
    // Taken after the setup, so that the comparison below shows any name the run adds or removes.
    const QStringList before = entries();

    const Run result = run("SUB Main(Player AS LONG)\r\nEND SUB", "");
    // The handler hears of a missing file exactly once, just as it does of a finished compilation.
    QCOMPARE(result.calls, 1);
    QCOMPARE(int(result.outcome.value), value);
    QCOMPARE(entries(), before);
    QCOMPARE(readBytes("COMPILE.BAT"), QByteArray("old batch"));
}

void TestRunCompilerWin::outcomes_data()
{
    QTest::addColumn<QByteArray>("compiler");
    QTest::addColumn<int>("value");
    QTest::addColumn<std::optional<std::int32_t>>("editorLine");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("compiledBytes");

    using Line = std::optional<std::int32_t>;
    const int compiled = CompileOutcome::Compiled;
    QTest::newRow("exits at once")
        << QByteArray("exit 0") << int(CompileOutcome::NoLog) << Line() << "" << QByteArray("");
    // Log lines count from 1 and include NORV.INC; editor lines count from 0 in the source alone.
    // With the three lines of kInclude, 5 becomes 5 - 3 - 1 = 1, the "Bad" line of the source in
    // outcomes(). The message ends at the first line end, so "more" is dropped.
    QTest::newRow("error line") << QByteArray("write $4 5:Type mismatch\\r\\nmore\\r\\n")
                                << int(CompileOutcome::CompileError) << Line(1) << "Type mismatch"
                                << QByteArray("");
    // Text in the first log line means failure even though an output file was written, and that
    // output is not handed on. Without a colon there is no line number, and the whole line is the
    // message.
    QTest::newRow("log without a colon")
        << QByteArray("write $4 Fatal error\\r\\n\nwrite $3 x") << int(CompileOutcome::CompileError)
        << Line() << "Fatal error" << QByteArray("");
    QTest::newRow("empty log, no output") << QByteArray("write $4") << int(CompileOutcome::NoOutput)
                                          << Line() << "" << QByteArray("");
    // Only the first log line decides: it is empty, so "9:warning" counts for nothing and the
    // missing output file gives the result.
    QTest::newRow("empty first line, no output")
        << QByteArray("write $4 \\r\\n9:warning\\r\\n") << int(CompileOutcome::NoOutput) << Line()
        << "" << QByteArray("");
    // An output file of zero bytes still counts as compiled; only an absent one is NoOutput.
    QTest::newRow("empty output") << QByteArray("write $4\nwrite $3") << compiled << Line() << ""
                                  << QByteArray("");
    // The length is given because the literal starts with a NUL, at which a plain C string would
    // end.
    QTest::newRow("bytes 0 and 255") << QByteArray("write $4\nwrite $3 \\x00\\xff") << compiled
                                     << Line() << "" << QByteArray("\0\xFF", 2);
    QTest::newRow("further log lines") << QByteArray("write $4 \\r\\n1:not read\\r\\n\nwrite $3 ok")
                                       << compiled << Line() << "" << QByteArray("ok");
    // The half second makes a run that does not wait for the compiler to end look for the log too
    // early and report NoLog.
    QTest::newRow("sleeps before writing") << QByteArray("sleep 500\nwrite $4\nwrite $3 late")
                                           << compiled << Line() << "" << QByteArray("late");
    QTest::newRow("exit code not consulted") << QByteArray("write $4\nwrite $3 ok\nexit 7")
                                             << compiled << Line() << "" << QByteArray("ok");
    QTest::newRow("files in lower case") << QByteArray("write script.log\nwrite script.bin lc")
                                         << compiled << Line() << "" << QByteArray("lc");
}

void TestRunCompilerWin::outcomes()
{
    QFETCH(QByteArray, compiler);
    QFETCH(int, value);
    QFETCH(std::optional<std::int32_t>, editorLine);
    QFETCH(QString, message);
    QFETCH(QByteArray, compiledBytes);

    WorkDir dir;
    QVERIFY(QFile::copy(FAKE_COMPILER, "NORV.EXE"));
    QVERIFY(writeBytes("NORV.INC", kInclude));

    const Run result = run("SUB Main(Player AS LONG)\r\n   Bad\r\nEND SUB", compiler);
    QCOMPARE(result.calls, 1);
    QCOMPARE(int(result.outcome.value), value);
    QCOMPARE(result.outcome.editorLine, editorLine);
    QCOMPARE(result.outcome.message, message);
    QCOMPARE(result.outcome.compiledBytes, compiledBytes);
    // The batch file is there for the handler, and gone once the run returns; the command
    // interpreter and the compiler have ended.
    QCOMPARE(result.batchDuringHandler, kBatch);
    QVERIFY(!entries().contains("COMPILE.BAT"));
    QVERIFY(noChildLeft());
}

void TestRunCompilerWin::allByteValues()
{
    WorkDir dir;
    QByteArray escaped, bytes;
    // Each value becomes \x and two hex digits, padded so that 7 is written \x07. Among them are
    // NUL and 0x1A, at which a string copy or a text-mode read would stop short.
    for (int b = 0; b < 256; ++b) {
        escaped += "\\x" + QByteArray::number(b, 16).rightJustified(2, '0');
        bytes += char(b);
    }
    QVERIFY(QFile::copy(FAKE_COMPILER, "NORV.EXE"));
    QVERIFY(writeBytes("NORV.INC", ""));

    const Run result = run("x", "write $4\nwrite $3 " + escaped);
    QCOMPARE(int(result.outcome.value), int(CompileOutcome::Compiled));
    // The bytes as they were read, each of the 256 values once, in file order.
    QCOMPARE(result.outcome.compiledBytes, bytes);
}

void TestRunCompilerWin::staging_data()
{
    QTest::addColumn<QByteArray>("include");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("scriptBas");
    QTest::addColumn<int>("includeLineCount");

    // The source gets a closing CR LF even where the include adds no line of its own.
    QTest::newRow("empty include") << QByteArray() << "A\r\nB" << QByteArray("A\r\nB\r\n") << 0;
    QTest::newRow("three lines") << kInclude << "S" << kInclude + "S\r\n" << 3;
    // A lone LF does not end a line, so this include is one unended line: it gets a CR LF after
    // its last LF and counts as 1.
    QTest::newRow("LF alone") << QByteArray("a\nb\nc\n") << "S" << QByteArray("a\nb\nc\n\r\nS\r\n")
                              << 1;
    // A lone CR does end a line and is written out as CR LF; "q" is ended the same way, which
    // makes two lines.
    QTest::newRow("lone CR, last line unended")
        << QByteArray("p\rq") << "S" << QByteArray("p\r\nq\r\nS\r\n") << 2;
    // The include's bytes pass through unchanged, while the source is converted: the euro sign
    // becomes 0x80, the e with acute 0xE9, and the arrow, which the code page lacks, a question
    // mark.
    QTest::newRow("code page") << QByteArray("\x80\xFF\r\n")
                               << QString::fromUtf16(u"\u20AC\u00E9\u2192\tx")
                               << QByteArray("\x80\xFF\r\n\x80\xE9?\tx\r\n") << 1;
}

void TestRunCompilerWin::staging()
{
    QFETCH(QByteArray, include);
    QFETCH(QString, source);
    QFETCH(QByteArray, scriptBas);
    QFETCH(int, includeLineCount);

    WorkDir dir;
    // Line 1 of the compiler's input lies before the source by the include's line count.
    QVERIFY(QFile::copy(FAKE_COMPILER, "NORV.EXE"));
    QVERIFY(writeBytes("NORV.INC", include));
    // Longer than any expected result, so a file that is overwritten but not cut to length would
    // show its old tail.
    QVERIFY(writeBytes("script.bas", "a longer file from an earlier run, to be emptied"));

    // The fake copies its input while it runs, so "seen.bas" proves that the script was complete
    // before the compiler started; "script.bas" is compared again after the run.
    const Run result = run(source, "copy $1 seen.bas\nwrite $4 1:x\\r\\n");
    QCOMPARE(int(result.outcome.value), int(CompileOutcome::CompileError));
    QCOMPARE(readBytes("seen.bas"), scriptBas);
    QCOMPARE(readBytes("script.bas"), scriptBas);
    QCOMPARE(result.outcome.editorLine, std::optional<std::int32_t>(-includeLineCount));
}

void TestRunCompilerWin::commandLine_data()
{
    QTest::addColumn<int>("windowStyle");
    QTest::newRow("Ok, hidden") << SW_HIDE;
    QTest::newRow("TEST, shown") << SW_SHOWNORMAL;
}

// The interpreter runs the batch file's command in the working directory, with the arguments
// as the batch file writes them, under either window style.
void TestRunCompilerWin::commandLine()
{
    QFETCH(int, windowStyle);

    WorkDir dir;
    QVERIFY(QFile::copy(FAKE_COMPILER, "norv.exe"));
    QVERIFY(writeBytes("NORV.INC", ""));

    const Run result = run("x", "record args.txt\nwrite $4", windowStyle);
    QCOMPARE(int(result.outcome.value), int(CompileOutcome::NoOutput));
    // "NORV" is 4 bytes, the four file names with a space before each are 4 * 11 = 44, and CR LF
    // is 2: 50 in all.
    QCOMPARE(result.batchDuringHandler.size(), 50);
    QCOMPARE(result.batchDuringHandler, kBatch);
    const QStringList lines = QString::fromUtf8(readBytes("args.txt")).split('\n');
    // The program name, the working directory and four arguments make six lines; the seventh is
    // the empty piece after the last newline.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[0], "norv.exe");
    // One directory can be spelled in several ways, so both paths are made canonical before they
    // are compared.
    QCOMPARE(QFileInfo(lines[1]).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
    QCOMPARE(
        lines.mid(2), (QStringList { "SCRIPT.BAS", "SCRIPT.ASM", "SCRIPT.BIN", "SCRIPT.LOG", "" }));
}

void TestRunCompilerWin::consoleOfItsOwn_data()
{
    QTest::addColumn<int>("windowStyle");
    QTest::addColumn<QString>("window");
    QTest::newRow("Ok, hidden") << SW_HIDE << "hidden";
    QTest::newRow("TEST, shown") << SW_SHOWNORMAL << "shown";
}

// The compiler gets a console of its own, whatever the tool has (a window program has none):
// what it prints there is what an operator sees in TEST's console window, which Ok hides. Wine
// makes a console only where it has a display: tst_runcompiler_win_console runs this on one.
void TestRunCompilerWin::consoleOfItsOwn()
{
    QFETCH(int, windowStyle);
    QFETCH(QString, window);
    if (qEnvironmentVariableIsEmpty("TERVALE_TEST_DESKTOP"))
        QSKIP("run by tst_runcompiler_win_console, on a display of its own");

    WorkDir dir;
    QVERIFY(QFile::copy(FAKE_COMPILER, "norv.exe"));
    QVERIFY(writeBytes("NORV.INC", ""));

    const Run result
        = run("x", "console console.txt Compiling SCRIPT.BAS: 3 lines\nwrite $4", windowStyle);
    QCOMPARE(int(result.outcome.value), int(CompileOutcome::NoOutput));
    QCOMPARE(QString::fromUtf8(readBytes("console.txt")).split('\n'),
        (QStringList { "console", "Compiling SCRIPT.BAS: 3 lines", window, "" }));
}

void TestRunCompilerWin::staleFilesNeverRead_data()
{
    QTest::addColumn<QStringList>("stale");
    QTest::addColumn<QByteArray>("compiler");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("compiledBytes");

    // Read by mistake, the old log would turn this into a CompileError.
    QTest::newRow("old error, no new log")
        << QStringList { "SCRIPT.LOG=5:old error\r\n" } << QByteArray("exit 0")
        << int(CompileOutcome::NoLog) << QByteArray("");
    // An empty log beside an output file is what success looks like, so these leftovers would pass
    // for Compiled if they outlived the start of the run.
    QTest::newRow("old success, no new log")
        << QStringList { "script.log=", "Script.Bin=old bytes" } << QByteArray("exit 0")
        << int(CompileOutcome::NoLog) << QByteArray("");
    QTest::newRow("old output, new log only")
        << QStringList { "SCRIPT.BIN=old" } << QByteArray("write $4")
        << int(CompileOutcome::NoOutput) << QByteArray("");
    // A hidden one too: the compiler could not write its own file over it.
    QTest::newRow("old output hidden, replaced")
        << QStringList { "Script.Bin=old+h", "SCRIPT.LOG=2:old" }
        << QByteArray("write $4\nwrite $3 new") << int(CompileOutcome::Compiled)
        << QByteArray("new");
}

void TestRunCompilerWin::staleFilesNeverRead()
{
    QFETCH(QStringList, stale);
    QFETCH(QByteArray, compiler);
    QFETCH(int, value);
    QFETCH(QByteArray, compiledBytes);

    WorkDir dir;
    for (const QString &entry : stale)
        QVERIFY(createWithAttributes(entry));
    QVERIFY(QFile::copy(FAKE_COMPILER, "NORV.EXE"));
    QVERIFY(writeBytes("NORV.INC", ""));

    const Run result = run("S", compiler);
    QCOMPARE(int(result.outcome.value), int(value));
    QCOMPARE(result.outcome.compiledBytes, compiledBytes);
    for (const QString &entry : stale) {
        // An entry reads name=content+attributes: "Script.Bin=old+h" gives the name "Script.Bin"
        // and the old content "old".
        const QString name = entry.left(entry.indexOf('='));
        const QString old = entry.mid(entry.indexOf('=') + 1).section('+', 0, 0);
        QVERIFY2(readBytes(name) != old.toUtf8(), qPrintable(name));
    }
}

// A file the run cannot write is reported with its name and the system's reason, and no batch
// file is left behind.
void TestRunCompilerWin::fileFailure()
{
    WorkDir dir;
    QVERIFY(QFile::copy(FAKE_COMPILER, "NORV.EXE"));
    QVERIFY(writeBytes("NORV.INC", "i\r\n"));
    // A directory of that name cannot be opened for writing as a file, which makes the staging of
    // the script fail.
    QVERIFY(QDir().mkdir("script.bas"));

    int calls = 0;
    QString what;
    try {
        // The failure arrives as an exception in place of a call to the handler, so the count must
        // stay 0. Should nothing be thrown, "what" stays empty and the check of its start fails.
        RunCompiler("S", SW_HIDE, [&calls](const CompileOutcome &) { ++calls; });
    } catch (const CompilerRunError &e) {
        what = QString::fromUtf8(e.what());
    }
    QCOMPARE(calls, 0);
    // The fixed part is 27 characters long, so a greater size means that a reason follows it.
    QVERIFY2(
        what.startsWith("Cannot write \"script.bas\": ") && what.size() > 27, qPrintable(what));
    for (const QString &name : entries())
        QVERIFY2(name.compare("COMPILE.BAT", Qt::CaseInsensitive) != 0, "batch file left behind");
}

QTEST_GUILESS_MAIN(TestRunCompilerWin)
#include "tst_runcompiler_win.moc"

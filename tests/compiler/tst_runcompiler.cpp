#include "codepage.h"
#include "runcompiler.h"

#include "workdir.h"

#include <QTest>

#include <unistd.h>

Q_DECLARE_METATYPE(std::optional<std::int32_t>)

namespace {

const QByteArray kBatch = "NORV SCRIPT.BAS SCRIPT.ASM SCRIPT.BIN SCRIPT.LOG\r\n";
constexpr uid_t kNobody = 65534;
const QByteArray kInclude = "' constants\r\nCONST Continue = 1\r\nCONST Cancel = 0\r\n";

struct Run
{
    int calls = 0;
    CompileOutcome outcome;
    QByteArray batchDuringHandler;
};

Run run(const QString &source, int windowStyle = SW_HIDE)
{
    Run result;
    RunCompiler(source, windowStyle, [&result](const CompileOutcome &outcome) {
        ++result.calls;
        result.outcome = outcome;
        result.batchDuringHandler = readAnySpelling("COMPILE.BAT");
    });
    return result;
}

} // namespace

class TestRunCompiler : public QObject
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
    void commandLine();
    void notStarted();
    void staleFilesNeverRead_data();
    void staleFilesNeverRead();
    void otherSpellings();
    void fileFailures_data();
    void fileFailures();
};

void TestRunCompiler::missingFiles_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<int>("value");

    QTest::newRow("nothing") << QStringList() << int(CompileOutcome::CompilerMissing);
    QTest::newRow("include only") << QStringList { "NORV.INC" }
                                  << int(CompileOutcome::CompilerMissing);
    QTest::newRow("compiler a directory")
        << QStringList { "dir:NORV.EXE", "NORV.INC" } << int(CompileOutcome::CompilerMissing);
    QTest::newRow("compiler hidden") << QStringList { ".NORV.EXE", ".norv.exe", "NORV.INC" }
                                     << int(CompileOutcome::CompilerMissing);
    QTest::newRow("compiler a dangling link")
        << QStringList { "link:NORV.EXE=gone", "NORV.INC" } << int(CompileOutcome::CompilerMissing);
    QTest::newRow("no include") << QStringList { "NORV.EXE" }
                                << int(CompileOutcome::IncludeMissing);
    QTest::newRow("include a directory")
        << QStringList { "NORV.EXE", "dir:norv.inc" } << int(CompileOutcome::IncludeMissing);
}

void TestRunCompiler::missingFiles()
{
    QFETCH(QStringList, setup);
    QFETCH(int, value);

    WorkDir dir;
    for (const QString &entry : setup)
        QVERIFY(create(entry));
    // A batch file an earlier run left, and its log, are not touched.
    QVERIFY(writeBytes("COMPILE.BAT", "old batch"));
    QVERIFY(writeBytes("SCRIPT.LOG", "3:old"));
    const QStringList before = entries();

    const Run result = run("SUB Main(Player AS LONG)\r\nEND SUB");
    QCOMPARE(result.calls, 1);
    QCOMPARE(int(result.outcome.value), value);
    QCOMPARE(entries(), before);
    QCOMPARE(readBytes("COMPILE.BAT"), QByteArray("old batch"));
}

void TestRunCompiler::outcomes_data()
{
    QTest::addColumn<QByteArray>("compiler"); // shell commands; $3 is the output, $4 the log
    QTest::addColumn<int>("value");
    QTest::addColumn<std::optional<std::int32_t>>("editorLine");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("compiledBytes");

    using Line = std::optional<std::int32_t>;
    const int compiled = CompileOutcome::Compiled;
    QTest::newRow("exits at once")
        << QByteArray("exit 0") << int(CompileOutcome::NoLog) << Line() << ""
        << "";
    QTest::newRow("error line") << QByteArray("printf '5:Type mismatch\\r\\nmore\\r\\n' > \"$4\"")
                                << int(CompileOutcome::CompileError) << Line(1) << "Type mismatch"
                                << "";
    QTest::newRow("log without a colon")
        << QByteArray("printf 'Fatal error\\r\\n' > \"$4\"; printf x > \"$3\"")
        << int(CompileOutcome::CompileError) << Line() << "Fatal error"
        << "";
    QTest::newRow("empty log, no output")
        << QByteArray(": > \"$4\"") << int(CompileOutcome::NoOutput) << Line() << ""
        << "";
    QTest::newRow("empty first line, no output")
        << QByteArray("printf '\\r\\n9:warning\\r\\n' > \"$4\"") << int(CompileOutcome::NoOutput)
        << Line() << ""
        << "";
    QTest::newRow("empty output") << QByteArray(": > \"$4\"; : > \"$3\"") << compiled << Line()
                                  << ""
                                  << "";
    QTest::newRow("bytes 0 and 255") << QByteArray(": > \"$4\"; printf '\\000\\377' > \"$3\"")
                                     << compiled << Line() << "" << QString(QChar(0)) + QChar(0xFF);
    QTest::newRow("further log lines")
        << QByteArray("printf '\\r\\n1:not read\\r\\n' > \"$4\"; printf ok > \"$3\"") << compiled
        << Line() << ""
        << "ok";
    QTest::newRow("sleeps before writing")
        << QByteArray("sleep 0.5; : > \"$4\"; printf late > \"$3\"") << compiled << Line() << ""
        << "late";
    QTest::newRow("exit code not consulted")
        << QByteArray(": > \"$4\"; printf ok > \"$3\"; exit 7") << compiled << Line() << ""
        << "ok";
    QTest::newRow("files in lower case")
        << QByteArray(": > script.log; printf lc > script.bin") << compiled << Line() << ""
        << "lc";
}

void TestRunCompiler::outcomes()
{
    QFETCH(QByteArray, compiler);
    QFETCH(int, value);
    QFETCH(std::optional<std::int32_t>, editorLine);
    QFETCH(QString, message);
    QFETCH(QString, compiledBytes);

    WorkDir dir;
    QVERIFY(writeScript("NORV.EXE", compiler));
    QVERIFY(writeBytes("NORV.INC", kInclude));

    const Run result = run("SUB Main(Player AS LONG)\r\n   Bad\r\nEND SUB");
    QCOMPARE(result.calls, 1);
    QCOMPARE(int(result.outcome.value), value);
    QCOMPARE(result.outcome.editorLine, editorLine);
    QCOMPARE(result.outcome.message, message);
    QCOMPARE(result.outcome.compiledBytes, compiledBytes);
    // The batch file is there for the handler, and gone once the run returns.
    QCOMPARE(result.batchDuringHandler, kBatch);
    QVERIFY(!entries().contains("COMPILE.BAT"));
    QVERIFY(noChildLeft());
}

void TestRunCompiler::allByteValues()
{
    WorkDir dir;
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    QVERIFY(writeBytes("all.dat", bytes));
    QVERIFY(writeScript("NORV.EXE", ": > \"$4\"; cp all.dat \"$3\""));
    QVERIFY(writeBytes("NORV.INC", ""));

    const Run result = run("x");
    QCOMPARE(int(result.outcome.value), int(CompileOutcome::Compiled));
    const QString text = result.outcome.compiledBytes;
    QCOMPARE(text.size(), 256);
    for (int b = 0; b < 256; ++b)
        QCOMPARE(text[b].unicode(), codepage::ansiToChar(static_cast<unsigned char>(b)));
    QCOMPARE(text[0], QChar(0));
    QCOMPARE(text[0x41], QChar(u'A'));
    QCOMPARE(text[0x80], QChar(0x20AC));
    QCOMPARE(text[0x9D], QChar(0x009D));
    QCOMPARE(text[0xE9], QChar(0x00E9));
}

void TestRunCompiler::staging_data()
{
    QTest::addColumn<QByteArray>("include");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("scriptBas");
    QTest::addColumn<int>("includeLineCount");

    QTest::newRow("empty include") << QByteArray() << "A\r\nB" << QByteArray("A\r\nB\r\n") << 0;
    QTest::newRow("three lines") << kInclude << "S" << kInclude + "S\r\n" << 3;
    QTest::newRow("last line unended")
        << QByteArray("L1\r\nL2") << "S" << QByteArray("L1\r\nL2\r\nS\r\n") << 2;
    QTest::newRow("LF alone") << QByteArray("a\nb\nc\n") << "S" << QByteArray("a\nb\nc\n\r\nS\r\n")
                              << 1;
    QTest::newRow("lone CR") << QByteArray("p\rq") << "S" << QByteArray("p\r\nq\r\nS\r\n") << 2;
    QTest::newRow("source ends with CR LF") << QByteArray("i\r\n") << "S\r\n"
                                            << QByteArray("i\r\nS\r\n\r\n") << 1;
    QTest::newRow("empty source") << QByteArray("i\r\n") << "" << QByteArray("i\r\n\r\n") << 1;
    QTest::newRow("code page") << QByteArray("\x80\xFF\r\n")
                               << QString::fromUtf16(u"\u20AC\u00E9\u2192\tx")
                               << QByteArray("\x80\xFF\r\n\x80\xE9?\tx\r\n") << 1;
}

void TestRunCompiler::staging()
{
    QFETCH(QByteArray, include);
    QFETCH(QString, source);
    QFETCH(QByteArray, scriptBas);
    QFETCH(int, includeLineCount);

    WorkDir dir;
    // Line 1 of the compiler's input lies before the source by the include's line count.
    QVERIFY(writeScript("NORV.EXE", "cp \"$1\" seen.bas; printf '1:x\\r\\n' > \"$4\""));
    QVERIFY(writeBytes("NORV.INC", include));
    QVERIFY(writeBytes("script.bas", "a longer file from an earlier run, to be emptied"));

    const Run result = run(source);
    QCOMPARE(int(result.outcome.value), int(CompileOutcome::CompileError));
    QCOMPARE(readBytes("seen.bas"), scriptBas);
    QCOMPARE(readBytes("script.bas"), scriptBas);
    QCOMPARE(result.outcome.editorLine, std::optional<std::int32_t>(-includeLineCount));
}

void TestRunCompiler::commandLine()
{
    WorkDir dir;
    QVERIFY(writeScript("NORV.EXE", "pwd > pwd.txt; printf '%s\\n' \"$@\" > args.txt; : > \"$4\""));
    QVERIFY(writeBytes("NORV.INC", ""));

    const Run result = run("x", SW_SHOWNORMAL);
    QCOMPARE(int(result.outcome.value), int(CompileOutcome::NoOutput));
    QCOMPARE(result.batchDuringHandler.size(), 50);
    QCOMPARE(result.batchDuringHandler, kBatch);
    // "script.bas" exists as written, the others don't yet: each passed in its own spelling.
    QCOMPARE(readBytes("args.txt"), QByteArray("script.bas\nSCRIPT.ASM\nSCRIPT.BIN\nSCRIPT.LOG\n"));
    QCOMPARE(QString::fromUtf8(readBytes("pwd.txt")).trimmed(),
        QFileInfo(dir.path()).canonicalFilePath());
}

void TestRunCompiler::notStarted()
{
    WorkDir dir;
    QVERIFY(writeBytes("NORV.EXE", "#!/bin/sh\n: > \"$4\"\n")); // not executable
    QVERIFY(writeBytes("NORV.INC", "i"));

    const Run result = run("S");
    QCOMPARE(result.calls, 1);
    QCOMPARE(int(result.outcome.value), int(CompileOutcome::NotStarted));
    QCOMPARE(result.batchDuringHandler, kBatch);
    QCOMPARE(entries(), (QStringList { "NORV.EXE", "NORV.INC", "script.bas" }));
    QCOMPARE(readBytes("script.bas"), QByteArray("i\r\nS\r\n"));
}

void TestRunCompiler::staleFilesNeverRead_data()
{
    QTest::addColumn<QStringList>("stale");
    QTest::addColumn<QByteArray>("compiler");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("compiledBytes");

    QTest::newRow("old error, no new log")
        << QStringList { "SCRIPT.LOG=5:old error\r\n" } << QByteArray("exit 0")
        << int(CompileOutcome::NoLog) << "";
    QTest::newRow("old success, no new log")
        << QStringList { "script.log=", "Script.Bin=old bytes" } << QByteArray("exit 0")
        << int(CompileOutcome::NoLog) << "";
    QTest::newRow("old output, new log only")
        << QStringList { "SCRIPT.BIN=old", "script.bin=old too" } << QByteArray(": > \"$4\"")
        << int(CompileOutcome::NoOutput) << "";
    QTest::newRow("old output replaced")
        << QStringList { "Script.Bin=old", "SCRIPT.LOG=2:old" }
        << QByteArray(": > \"$4\"; printf new > \"$3\"") << int(CompileOutcome::Compiled) << "new";
}

void TestRunCompiler::staleFilesNeverRead()
{
    QFETCH(QStringList, stale);
    QFETCH(QByteArray, compiler);
    QFETCH(int, value);
    QFETCH(QString, compiledBytes);

    WorkDir dir;
    for (const QString &entry : stale)
        QVERIFY(create(entry));
    QVERIFY(writeScript("NORV.EXE", compiler));
    QVERIFY(writeBytes("NORV.INC", ""));

    const Run result = run("S");
    QCOMPARE(int(result.outcome.value), int(value));
    QCOMPARE(result.outcome.compiledBytes, compiledBytes);
    for (const QString &entry : stale) {
        const QString name = entry.left(entry.indexOf('='));
        QVERIFY2(readBytes(name) != entry.mid(entry.indexOf('=') + 1).toUtf8(), qPrintable(name));
    }
}

void TestRunCompiler::otherSpellings()
{
    WorkDir dir;
    QVERIFY(writeScript("norv.exe", "cp \"$1\" seen.bas; : > \"$4\"; printf b > \"$3\""));
    QVERIFY(writeBytes("Norv.Inc", "i\r\n"));
    QVERIFY(writeBytes("Script.Bas", "old"));
    QVERIFY(writeBytes("compile.bat", "old batch"));

    const Run result = run("S");
    QCOMPARE(int(result.outcome.value), int(CompileOutcome::Compiled));
    QCOMPARE(result.outcome.compiledBytes, "b");
    QCOMPARE(result.batchDuringHandler, kBatch);
    QCOMPARE(readBytes("seen.bas"), QByteArray("i\r\nS\r\n"));
    QCOMPARE(entries(),
        (QStringList {
            "Norv.Inc", "SCRIPT.BIN", "SCRIPT.LOG", "Script.Bas", "norv.exe", "seen.bas" }));
}

void TestRunCompiler::fileFailures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error");

    QTest::newRow("disk full writing the input")
        << "link:script.bas=/dev/full"
        << "Cannot write \"script.bas\": No space left on device";
    QTest::newRow("disk full writing the batch file")
        << "link:Compile.Bat=/dev/full"
        << "Cannot write \"COMPILE.BAT\": No space left on device";
    QTest::newRow("include file unreadable") << "link:norv.inc=/proc/self/mem"
                                             << "Cannot read \"norv.inc\": Input/output error";
    QTest::newRow("directory not writable") << "readonly"
                                            << "Cannot write \"script.bas\": Permission denied";
}

void TestRunCompiler::fileFailures()
{
    QFETCH(QString, setup);
    QFETCH(QString, error);

    WorkDir dir;
    QVERIFY(writeScript("NORV.EXE", ": > \"$4\""));
    if (!setup.contains("norv.inc"))
        QVERIFY(writeBytes("NORV.INC", "i\r\n"));
    // Permissions do not bind root: as root, the run is made as nobody, for whom they do.
    const bool asNobody = setup == "readonly" && ::geteuid() == 0;
    if (setup == "readonly") {
        QVERIFY(QFile::setPermissions(dir.path(),
            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther));
    } else {
        QVERIFY(create(setup));
    }

    int calls = 0;
    QString what;
    if (asNobody)
        QCOMPARE(::seteuid(kNobody), 0);
    try {
        RunCompiler("S", SW_HIDE, [&calls](const CompileOutcome &) { ++calls; });
    } catch (const CompilerRunError &e) {
        what = QString::fromUtf8(e.what());
    }
    if (asNobody)
        QCOMPARE(::seteuid(0), 0);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(what, error);
    QCOMPARE(calls, 0);
    for (const QString &name : entries())
        QVERIFY2(name.compare("COMPILE.BAT", Qt::CaseInsensitive) != 0, "batch file left behind");
}

QTEST_GUILESS_MAIN(TestRunCompiler)
#include "tst_runcompiler.moc"

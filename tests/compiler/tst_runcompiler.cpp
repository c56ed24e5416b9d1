#include "codepage.h"
#include "runcompiler.h"

#include "compilerrun.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(std::optional<std::int32_t>)

namespace {

constexpr uid_t kNobody = 65534;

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
    void linksAndSpecialFilesReplaced_data();
    void linksAndSpecialFilesReplaced();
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
    QTest::addColumn<QByteArray>("compiledBytes");

    using Line = std::optional<std::int32_t>;
    const int compiled = CompileOutcome::Compiled;
    QTest::newRow("exits at once")
        << QByteArray("exit 0") << int(CompileOutcome::NoLog) << Line() << "" << QByteArray("");
    QTest::newRow("error line") << QByteArray("printf '5:Type mismatch\\r\\nmore\\r\\n' > \"$4\"")
                                << int(CompileOutcome::CompileError) << Line(1) << "Type mismatch"
                                << QByteArray("");
    QTest::newRow("log without a colon")
        << QByteArray("printf 'Fatal error\\r\\n' > \"$4\"; printf x > \"$3\"")
        << int(CompileOutcome::CompileError) << Line() << "Fatal error" << QByteArray("");
    QTest::newRow("empty log, no output")
        << QByteArray(": > \"$4\"") << int(CompileOutcome::NoOutput) << Line() << ""
        << QByteArray("");
    QTest::newRow("empty first line, no output")
        << QByteArray("printf '\\r\\n9:warning\\r\\n' > \"$4\"") << int(CompileOutcome::NoOutput)
        << Line() << "" << QByteArray("");
    QTest::newRow("empty output") << QByteArray(": > \"$4\"; : > \"$3\"") << compiled << Line()
                                  << "" << QByteArray("");
    QTest::newRow("bytes 0 and 255") << QByteArray(": > \"$4\"; printf '\\000\\377' > \"$3\"")
                                     << compiled << Line() << "" << QByteArray("\0\xFF", 2);
    QTest::newRow("further log lines")
        << QByteArray("printf '\\r\\n1:not read\\r\\n' > \"$4\"; printf ok > \"$3\"") << compiled
        << Line() << "" << QByteArray("ok");
    QTest::newRow("sleeps before writing")
        << QByteArray("sleep 0.5; : > \"$4\"; printf late > \"$3\"") << compiled << Line() << ""
        << QByteArray("late");
    QTest::newRow("exit code not consulted") << QByteArray(": > \"$4\"; printf ok > \"$3\"; exit 7")
                                             << compiled << Line() << "" << QByteArray("ok");
    // A message from the log is cut to a readable length, with a mark; of a log without a line
    // end only the first 64 KiB are read (the log here is 64 GiB, sparse).
    QTest::newRow("message of 1,000 characters")
        << QByteArray("printf '5:%01000d\\r\\n' 0 > \"$4\"") << int(CompileOutcome::CompileError)
        << Line(1) << QString(1000, u'0') << QByteArray("");
    QTest::newRow("message of 1,001 characters, cut")
        << QByteArray("printf '5:%01001d\\r\\n' 0 > \"$4\"") << int(CompileOutcome::CompileError)
        << Line(1) << QString(1000, u'0') + QChar(0x2026) << QByteArray("");
    QTest::newRow("log line past its bound")
        << QByteArray("printf 5: > \"$4\"; truncate -s 64G \"$4\"")
        << int(CompileOutcome::CompileError) << Line(1) << QString(1000, QChar(0)) + QChar(0x2026)
        << QByteArray("");
    QTest::newRow("files in lower case") << QByteArray(": > script.log; printf lc > script.bin")
                                         << compiled << Line() << "" << QByteArray("lc");
}

void TestRunCompiler::outcomes()
{
    QFETCH(QByteArray, compiler);
    QFETCH(int, value);
    QFETCH(std::optional<std::int32_t>, editorLine);
    QFETCH(QString, message);
    QFETCH(QByteArray, compiledBytes);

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
    // The bytes as they were read, each of the 256 values once, in file order.
    QCOMPARE(result.outcome.compiledBytes, bytes);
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
    QTest::addColumn<QByteArray>("compiledBytes");

    QTest::newRow("old error, no new log")
        << QStringList { "SCRIPT.LOG=5:old error\r\n" } << QByteArray("exit 0")
        << int(CompileOutcome::NoLog) << QByteArray("");
    QTest::newRow("old success, no new log")
        << QStringList { "script.log=", "Script.Bin=old bytes" } << QByteArray("exit 0")
        << int(CompileOutcome::NoLog) << QByteArray("");
    QTest::newRow("old output, new log only")
        << QStringList { "SCRIPT.BIN=old", "script.bin=old too" } << QByteArray(": > \"$4\"")
        << int(CompileOutcome::NoOutput) << QByteArray("");
    QTest::newRow("old output replaced") << QStringList { "Script.Bin=old", "SCRIPT.LOG=2:old" }
                                         << QByteArray(": > \"$4\"; printf new > \"$3\"")
                                         << int(CompileOutcome::Compiled) << QByteArray("new");
}

void TestRunCompiler::staleFilesNeverRead()
{
    QFETCH(QStringList, stale);
    QFETCH(QByteArray, compiler);
    QFETCH(int, value);
    QFETCH(QByteArray, compiledBytes);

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

void TestRunCompiler::linksAndSpecialFilesReplaced_data()
{
    QTest::addColumn<QString>("entry"); // "link:NAME" (to the victim), "fifo:NAME" or "hard:NAME"

    QTest::newRow("script.bas a link to a file elsewhere") << "link:script.bas";
    QTest::newRow("SCRIPT.BAS a dangling link") << "dangling:SCRIPT.BAS";
    QTest::newRow("script.bas a second name of a file elsewhere") << "hard:script.bas";
    QTest::newRow("script.bas a FIFO") << "fifo:script.bas";
    QTest::newRow("COMPILE.BAT a link to a file elsewhere") << "link:COMPILE.BAT";
    QTest::newRow("compile.bat a dangling link") << "dangling:compile.bat";
    QTest::newRow("Compile.Bat a FIFO") << "fifo:Compile.Bat";
}

// The run's input files are written as regular files of the working directory, in place of
// whatever entry had the name; what a link led to is neither written nor created.
void TestRunCompiler::linksAndSpecialFilesReplaced()
{
    QFETCH(QString, entry);

    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    const QString victim = outside.filePath("victim");
    WorkDir dir;
    const QString kind = entry.section(':', 0, 0);
    const QString name = entry.section(':', 1);
    if (kind != "dangling")
        QVERIFY(writeBytes(victim, "the victim's own bytes"));
    if (kind == "link" || kind == "dangling")
        QVERIFY(QFile::link(victim, name));
    else if (kind == "hard")
        QCOMPARE(::link(victim.toUtf8(), name.toUtf8()), 0);
    else
        QCOMPARE(::mkfifo(name.toUtf8(), 0600), 0);
    QVERIFY(writeScript("NORV.EXE", "cp \"$1\" seen.bas; : > \"$4\"; printf ok > \"$3\""));
    QVERIFY(writeBytes("NORV.INC", "i\r\n"));

    const Run result = run("S");
    QCOMPARE(int(result.outcome.value), int(CompileOutcome::Compiled));
    QCOMPARE(result.batchDuringHandler, kBatch);
    QCOMPARE(readBytes("seen.bas"), QByteArray("i\r\nS\r\n"));
    QCOMPARE(readBytes(victim),
        kind == "dangling" ? QByteArray("<missing>") : QByteArray("the victim's own bytes"));
    if (name.compare("script.bas", Qt::CaseInsensitive) == 0) {
        struct stat st
        {
        };
        QCOMPARE(::lstat(name.toUtf8(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(st.st_nlink, nlink_t(1));
    } else {
        QVERIFY(!entries().contains(name)); // the batch file, deleted after the run
    }
}

void TestRunCompiler::fileFailures_data()
{
    QTest::addColumn<QString>("setup"); // an entry as create() makes it, "fifo:NAME",
                                        // "limit:BYTES" (the file size limit) or "readonly"
    QTest::addColumn<QByteArray>("compiler");
    QTest::addColumn<QString>("error");

    const QByteArray logOnly = ": > \"$4\"";
    QTest::newRow("file size limit writing the input")
        << "limit:4" << logOnly << "Cannot write \"script.bas\": File too large";
    QTest::newRow("file size limit writing the batch file")
        << "limit:20" << logOnly << "Cannot write \"COMPILE.BAT\": File too large";
    QTest::newRow("include file unreadable") << "link:norv.inc=/proc/self/mem" << logOnly
                                             << "Cannot read \"norv.inc\": Input/output error";
    QTest::newRow("directory not writable")
        << "readonly" << logOnly << "Cannot write \"script.bas\": Permission denied";
    QTest::newRow("input name taken by a directory")
        << "dir:Script.Bas" << logOnly << "Cannot write \"script.bas\": Is a directory";
    QTest::newRow("batch file name taken by a directory")
        << "dir:compile.bat" << logOnly << "Cannot write \"COMPILE.BAT\": Is a directory";
    QTest::newRow("include a FIFO")
        << "fifo:norv.inc" << logOnly << "Cannot read \"norv.inc\": Not a regular file";
    QTest::newRow("log a FIFO") << "" << QByteArray("mkfifo \"$4\"")
                                << "Cannot read \"SCRIPT.LOG\": Not a regular file";
    QTest::newRow("output a FIFO") << "" << QByteArray(": > \"$4\"; mkfifo \"$3\"")
                                   << "Cannot read \"SCRIPT.BIN\": Not a regular file";
    QTest::newRow("output a link to /dev/zero")
        << "" << QByteArray(": > \"$4\"; ln -s /dev/zero \"$3\"")
        << "Cannot read \"SCRIPT.BIN\": Not a regular file";
    QTest::newRow("output larger than 64 MiB")
        << "" << QByteArray(": > \"$4\"; truncate -s 67108865 \"$3\"")
        << "Cannot read \"SCRIPT.BIN\": Larger than 64 MiB";
}

void TestRunCompiler::fileFailures()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, compiler);
    QFETCH(QString, error);

    WorkDir dir;
    QVERIFY(writeScript("NORV.EXE", compiler));
    if (!setup.contains("norv.inc"))
        QVERIFY(writeBytes("NORV.INC", "i\r\n"));
    // Permissions do not bind root: as root, the run is made as nobody, for whom they do.
    const bool asNobody = setup == "readonly" && ::geteuid() == 0;
    rlimit limit { RLIM_INFINITY, RLIM_INFINITY };
    if (setup == "readonly") {
        QVERIFY(QFile::setPermissions(dir.path(),
            QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther));
    } else if (setup.startsWith("limit:")) {
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    } else if (setup.startsWith("fifo:")) {
        QCOMPARE(::mkfifo(setup.mid(5).toUtf8(), 0600), 0);
    } else if (!setup.isEmpty()) {
        QVERIFY(create(setup));
    }

    int calls = 0;
    QString what;
    if (asNobody)
        QCOMPARE(::seteuid(kNobody), 0);
    if (setup.startsWith("limit:")) {
        // A write past the limit fails with EFBIG, for root too, once its signal is ignored.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small { rlim_t(setup.mid(6).toInt()), limit.rlim_max };
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    try {
        RunCompiler("S", SW_HIDE, [&calls](const CompileOutcome &) { ++calls; });
    } catch (const CompilerRunError &e) {
        what = QString::fromUtf8(e.what());
    }
    if (setup.startsWith("limit:")) {
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        ::signal(SIGXFSZ, SIG_DFL);
    }
    if (asNobody)
        QCOMPARE(::seteuid(0), 0);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(what, error);
    QCOMPARE(calls, 0);
    // No batch file is left; a directory of its name is not the tool's to delete.
    for (const QString &name : entries()) {
        if (name.compare("COMPILE.BAT", Qt::CaseInsensitive) == 0)
            QVERIFY2(
                QFileInfo(name).isDir() && !QFileInfo(name).isSymLink(), "batch file left behind");
    }
    if (setup.startsWith("dir:"))
        QVERIFY(QDir(setup.mid(4)).isEmpty());
    QVERIFY(noChildLeft());
}

QTEST_GUILESS_MAIN(TestRunCompiler)
#include "tst_runcompiler.moc"

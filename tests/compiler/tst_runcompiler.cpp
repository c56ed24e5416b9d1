// A whole compiler run: "COMPILE.BAT" written, its program started and waited for, the log and
// output read back. The compiler of each case is written in the words of the tests' fake
// compiler (fakecompiler_win.cpp): on Windows that program itself, copied into the working
// directory and run by the system's command interpreter; on POSIX a shell script doing the same.
// $1 is the input, $3 the output, $4 the log.
#include "codepage.h"
#include "runcompiler.h"

#include "compilerrun.h"

#include <QTemporaryDir>
#include <QTest>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

Q_DECLARE_METATYPE(std::optional<std::int32_t>)

namespace {

#if defined(_WIN32)

// The arguments as the batch file gives them.
const QStringList kArguments { "SCRIPT.BAS", "SCRIPT.ASM", "SCRIPT.BIN", "SCRIPT.LOG" };

// A compiler named `name` that does `actions`.
bool putCompiler(const QString &name, const QByteArray &actions)
{
    qputenv("TERVALE_FAKE_COMPILER", actions);
    return QFile::copy(FAKE_COMPILER, name);
}

// An entry as createWithAttributes makes it.
bool createEntry(const QString &entry)
{
    return createWithAttributes(entry);
}

#else

// "script.bas" exists as written, the others don't yet: each is passed in its own spelling.
const QStringList kArguments { "script.bas", "SCRIPT.ASM", "SCRIPT.BIN", "SCRIPT.LOG" };

// An unprivileged user id, taken on for a while by fileFailures when the tests run as root.
constexpr uid_t kNobody = 65534;

// A file name of the actions as the shell takes it.
QByteArray shellName(const QByteArray &word)
{
    return word.size() == 2 && word[0] == '$' ? '"' + word + '"' : '\'' + word + '\'';
}

// The fake compiler's text escapes (\r, \n, \\, \xHH), as printf's octal ones.
QByteArray printfFormat(const QByteArray &text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'x' && i + 2 < text.size()) {
            bytes += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            bytes += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        }
    }
    QByteArray format;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\'' && c != '\\' && c != '%')
            format += c;
        else
            format += '\\' + QByteArray::number(u, 8).rightJustified(3, '0');
    }
    return format;
}

// The actions as shell commands; "sh COMMAND" is a command of the shell's own, for what only
// POSIX can make (a FIFO, a link, a sparse file).
QByteArray shellOf(const QByteArray &actions)
{
    QByteArray script;
    for (const QString &text : QString::fromLatin1(actions).split('\n')) {
        const QByteArray line = text.toLatin1();
        const QByteArray action = text.section(' ', 0, 0).toLatin1();
        const QByteArray first = text.section(' ', 1, 1).toLatin1();
        const QByteArray rest = text.section(' ', 2).toLatin1();
        if (action == "write")
            script += "printf '" + printfFormat(rest) + "' > " + shellName(first);
        else if (action == "copy")
            script += "cp " + shellName(first) + ' ' + shellName(rest);
        else if (action == "record")
            script += "{ basename \"$0\"; pwd -P; printf '%s\\n' \"$@\"; } > " + shellName(first);
        else if (action == "sleep")
            script += "sleep " + QByteArray::number(first.toInt() / 1000.0);
        else if (action == "exit")
            script += "exit " + first;
        else if (action == "sh")
            script += line.mid(3);
        script += '\n';
    }
    return script;
}

bool putCompiler(const QString &name, const QByteArray &actions)
{
    return writeScript(name, shellOf(actions));
}

bool createEntry(const QString &entry)
{
    return create(entry);
}

#endif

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
    void commandLine_data();
    void commandLine();
    void staleFilesNeverRead_data();
    void staleFilesNeverRead();
    void otherSpellings();
    void fileFailures_data();
    void fileFailures();
#if defined(_WIN32)
    void consoleOfItsOwn_data();
    void consoleOfItsOwn();
#else
    void notStarted();
    void linksAndSpecialFilesReplaced_data();
    void linksAndSpecialFilesReplaced();
#endif
};

void TestRunCompiler::missingFiles_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<int>("value");

    const int compilerMissing = CompileOutcome::CompilerMissing;
    const int includeMissing = CompileOutcome::IncludeMissing;
    QTest::newRow("nothing") << QStringList() << compilerMissing;
    QTest::newRow("include only") << QStringList { "NORV.INC" } << compilerMissing;
    QTest::newRow("compiler a directory")
        << QStringList { "dir:NORV.EXE", "NORV.INC" } << compilerMissing;
#if defined(_WIN32)
    QTest::newRow("compiler hidden") << QStringList { "NORV.EXE+h", "NORV.INC" } << compilerMissing;
    QTest::newRow("compiler a system file")
        << QStringList { "NORV.EXE+s", "NORV.INC" } << compilerMissing;
    QTest::newRow("include hidden and system")
        << QStringList { "NORV.EXE", "norv.inc+hs" } << includeMissing;
#else
    QTest::newRow("compiler hidden")
        << QStringList { ".NORV.EXE", ".norv.exe", "NORV.INC" } << compilerMissing;
    QTest::newRow("compiler a dangling link")
        << QStringList { "link:NORV.EXE=gone", "NORV.INC" } << compilerMissing;
#endif
    QTest::newRow("no include") << QStringList { "NORV.EXE" } << includeMissing;
    QTest::newRow("include a directory")
        << QStringList { "NORV.EXE", "dir:norv.inc" } << includeMissing;
}

void TestRunCompiler::missingFiles()
{
    QFETCH(QStringList, setup);
    QFETCH(int, value);

    WorkDir dir;
    for (const QString &entry : setup)
        QVERIFY(createEntry(entry));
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
    QTest::addColumn<QByteArray>("compiler");
    QTest::addColumn<int>("value");
    QTest::addColumn<std::optional<std::int32_t>>("editorLine");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("compiledBytes");

    using Line = std::optional<std::int32_t>;
    const int compiled = CompileOutcome::Compiled;
    const int error = CompileOutcome::CompileError;
    QTest::newRow("exits at once")
        << QByteArray("exit 0") << int(CompileOutcome::NoLog) << Line() << "" << QByteArray("");
    QTest::newRow("error line") << QByteArray("write $4 5:Type mismatch\\r\\nmore\\r\\n") << error
                                << Line(1) << "Type mismatch" << QByteArray("");
    QTest::newRow("log without a colon") << QByteArray("write $4 Fatal error\\r\\n\nwrite $3 x")
                                         << error << Line() << "Fatal error" << QByteArray("");
    QTest::newRow("empty log, no output") << QByteArray("write $4") << int(CompileOutcome::NoOutput)
                                          << Line() << "" << QByteArray("");
    QTest::newRow("empty first line, no output")
        << QByteArray("write $4 \\r\\n9:warning\\r\\n") << int(CompileOutcome::NoOutput) << Line()
        << "" << QByteArray("");
    QTest::newRow("empty output") << QByteArray("write $4\nwrite $3") << compiled << Line() << ""
                                  << QByteArray("");
    QTest::newRow("bytes 0 and 255") << QByteArray("write $4\nwrite $3 \\x00\\xff") << compiled
                                     << Line() << "" << QByteArray("\0\xFF", 2);
    QTest::newRow("further log lines") << QByteArray("write $4 \\r\\n1:not read\\r\\n\nwrite $3 ok")
                                       << compiled << Line() << "" << QByteArray("ok");
    QTest::newRow("sleeps before writing") << QByteArray("sleep 500\nwrite $4\nwrite $3 late")
                                           << compiled << Line() << "" << QByteArray("late");
    QTest::newRow("exit code not consulted") << QByteArray("write $4\nwrite $3 ok\nexit 7")
                                             << compiled << Line() << "" << QByteArray("ok");
    // A message from the log is cut to a readable length, with a mark.
    QTest::newRow("message of 1,000 characters")
        << "write $4 5:" + QByteArray(1000, '0') + "\\r\\n"
        << error << Line(1) << QString(1000, u'0') << QByteArray("");
    QTest::newRow("message of 1,001 characters, cut")
        << "write $4 5:" + QByteArray(1001, '0') + "\\r\\n"
        << error << Line(1) << QString(1000, u'0') + QChar(0x2026) << QByteArray("");
#if !defined(_WIN32)
    // Of a log without a line end only the first 64 KiB are read (the log here is 64 GiB,
    // sparse).
    QTest::newRow("log line past its bound")
        << QByteArray("write $4 5:\nsh truncate -s 64G \"$4\"") << error << Line(1)
        << QString(1000, QChar(0)) + QChar(0x2026) << QByteArray("");
#endif
    QTest::newRow("files in lower case") << QByteArray("write script.log\nwrite script.bin lc")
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
    QVERIFY(putCompiler("NORV.EXE", compiler));
    QVERIFY(writeBytes("NORV.INC", kInclude));

    const Run result = run("SUB Main(Player AS LONG)\r\n   Bad\r\nEND SUB");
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

void TestRunCompiler::allByteValues()
{
    WorkDir dir;
    QByteArray escaped, bytes;
    for (int b = 0; b < 256; ++b) {
        escaped += "\\x" + QByteArray::number(b, 16).rightJustified(2, '0');
        bytes += char(b);
    }
    QVERIFY(putCompiler("NORV.EXE", "write $4\nwrite $3 " + escaped));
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
    QTest::newRow("lone CR, last line unended")
        << QByteArray("p\rq") << "S" << QByteArray("p\r\nq\r\nS\r\n") << 2;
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
    QVERIFY(putCompiler("NORV.EXE", "copy $1 seen.bas\nwrite $4 1:x\\r\\n"));
    QVERIFY(writeBytes("NORV.INC", include));
    QVERIFY(writeBytes("script.bas", "a longer file from an earlier run, to be emptied"));

    const Run result = run(source);
    QCOMPARE(int(result.outcome.value), int(CompileOutcome::CompileError));
    QCOMPARE(readBytes("seen.bas"), scriptBas);
    QCOMPARE(readBytes("script.bas"), scriptBas);
    QCOMPARE(result.outcome.editorLine, std::optional<std::int32_t>(-includeLineCount));
}

void TestRunCompiler::commandLine_data()
{
    QTest::addColumn<int>("windowStyle");
    QTest::newRow("Ok, hidden") << SW_HIDE;
    QTest::newRow("TEST, shown") << SW_SHOWNORMAL;
}

// The batch file's command runs in the working directory, with the arguments as the batch file
// writes them, under either window style.
void TestRunCompiler::commandLine()
{
    QFETCH(int, windowStyle);

    WorkDir dir;
    QVERIFY(putCompiler("norv.exe", "record args.txt\nwrite $4"));
    QVERIFY(writeBytes("NORV.INC", ""));

    const Run result = run("x", windowStyle);
    QCOMPARE(int(result.outcome.value), int(CompileOutcome::NoOutput));
    QCOMPARE(result.batchDuringHandler.size(), 50);
    QCOMPARE(result.batchDuringHandler, kBatch);
    const QStringList lines = QString::fromUtf8(readBytes("args.txt")).split('\n');
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[0], "norv.exe");
    QCOMPARE(QFileInfo(lines[1]).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
    QCOMPARE(lines.mid(2), kArguments + QStringList { "" });
}

void TestRunCompiler::staleFilesNeverRead_data()
{
    QTest::addColumn<QStringList>("stale"); // entries as createEntry makes them
    QTest::addColumn<QByteArray>("compiler");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("compiledBytes");

    QTest::newRow("old error, no new log")
        << QStringList { "SCRIPT.LOG=5:old error\r\n" } << QByteArray("exit 0")
        << int(CompileOutcome::NoLog) << QByteArray("");
    QTest::newRow("old success, no new log")
        << QStringList { "script.log=", "Script.Bin=old bytes" } << QByteArray("exit 0")
        << int(CompileOutcome::NoLog) << QByteArray("");
#if defined(_WIN32)
    QTest::newRow("old output, new log only")
        << QStringList { "SCRIPT.BIN=old" } << QByteArray("write $4")
        << int(CompileOutcome::NoOutput) << QByteArray("");
    // A hidden one too: the compiler could not write its own file over it.
    QTest::newRow("old output hidden, replaced")
        << QStringList { "Script.Bin=old+h", "SCRIPT.LOG=2:old" }
        << QByteArray("write $4\nwrite $3 new") << int(CompileOutcome::Compiled)
        << QByteArray("new");
#else
    QTest::newRow("old output, new log only")
        << QStringList { "SCRIPT.BIN=old", "script.bin=old too" } << QByteArray("write $4")
        << int(CompileOutcome::NoOutput) << QByteArray("");
    QTest::newRow("old output replaced") << QStringList { "Script.Bin=old", "SCRIPT.LOG=2:old" }
                                         << QByteArray("write $4\nwrite $3 new")
                                         << int(CompileOutcome::Compiled) << QByteArray("new");
#endif
}

void TestRunCompiler::staleFilesNeverRead()
{
    QFETCH(QStringList, stale);
    QFETCH(QByteArray, compiler);
    QFETCH(int, value);
    QFETCH(QByteArray, compiledBytes);

    WorkDir dir;
    for (const QString &entry : stale)
        QVERIFY(createEntry(entry));
    QVERIFY(putCompiler("NORV.EXE", compiler));
    QVERIFY(writeBytes("NORV.INC", ""));

    const Run result = run("S");
    QCOMPARE(int(result.outcome.value), int(value));
    QCOMPARE(result.outcome.compiledBytes, compiledBytes);
    for (const QString &entry : stale) {
        const QString name = entry.left(entry.indexOf('='));
        const QString old = entry.mid(entry.indexOf('=') + 1).section('+', 0, 0);
        QVERIFY2(readBytes(name) != old.toUtf8(), qPrintable(name));
    }
}

void TestRunCompiler::otherSpellings()
{
    WorkDir dir;
    QVERIFY(putCompiler("norv.exe", "copy $1 seen.bas\nwrite $4\nwrite $3 b"));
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
    QTest::addColumn<QString>("setup"); // an entry as create() makes it, "fifo:NAME",
                                        // "limit:BYTES" (the file size limit) or "readonly"
    QTest::addColumn<QByteArray>("compiler");
    QTest::addColumn<QString>("error"); // ending in ": ", the system's own reason follows

    const QByteArray logOnly = "write $4";
#if defined(_WIN32)
    const QString isADirectory;
#else
    const QString isADirectory = "Is a directory";
#endif
    QTest::newRow("input name taken by a directory")
        << "dir:Script.Bas" << logOnly << "Cannot write \"script.bas\": " + isADirectory;
    QTest::newRow("batch file name taken by a directory")
        << "dir:compile.bat" << logOnly << "Cannot write \"COMPILE.BAT\": " + isADirectory;
#if !defined(_WIN32)
    QTest::newRow("file size limit writing the input")
        << "limit:4" << logOnly << "Cannot write \"script.bas\": File too large";
    QTest::newRow("file size limit writing the batch file")
        << "limit:20" << logOnly << "Cannot write \"COMPILE.BAT\": File too large";
    QTest::newRow("include file unreadable") << "link:norv.inc=/proc/self/mem" << logOnly
                                             << "Cannot read \"norv.inc\": Input/output error";
    QTest::newRow("directory not writable")
        << "readonly" << logOnly << "Cannot write \"script.bas\": Permission denied";
    QTest::newRow("include a FIFO")
        << "fifo:norv.inc" << logOnly << "Cannot read \"norv.inc\": Not a regular file";
    QTest::newRow("log a FIFO") << "" << QByteArray("sh mkfifo \"$4\"")
                                << "Cannot read \"SCRIPT.LOG\": Not a regular file";
    QTest::newRow("output a FIFO") << "" << QByteArray("write $4\nsh mkfifo \"$3\"")
                                   << "Cannot read \"SCRIPT.BIN\": Not a regular file";
    QTest::newRow("output a link to /dev/zero")
        << "" << QByteArray("write $4\nsh ln -s /dev/zero \"$3\"")
        << "Cannot read \"SCRIPT.BIN\": Not a regular file";
    QTest::newRow("output larger than 64 MiB")
        << "" << QByteArray("write $4\nsh truncate -s 67108865 \"$3\"")
        << "Cannot read \"SCRIPT.BIN\": Larger than 64 MiB";
#endif
}

// A file the run cannot write or read is reported with its name and the reason, and no batch
// file is left behind.
void TestRunCompiler::fileFailures()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, compiler);
    QFETCH(QString, error);

    WorkDir dir;
    QVERIFY(putCompiler("NORV.EXE", compiler));
    if (!setup.contains("norv.inc"))
        QVERIFY(writeBytes("NORV.INC", "i\r\n"));
#if !defined(_WIN32)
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
    }
#endif
    if (setup.startsWith("dir:") || setup.startsWith("link:"))
        QVERIFY(create(setup));

    int calls = 0;
    QString what;
#if !defined(_WIN32)
    if (asNobody)
        QCOMPARE(::seteuid(kNobody), 0);
    if (setup.startsWith("limit:")) {
        // A write past the limit fails with EFBIG, for root too, once its signal is ignored.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small { rlim_t(setup.mid(6).toInt()), limit.rlim_max };
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
#endif
    try {
        RunCompiler("S", SW_HIDE, [&calls](const CompileOutcome &) { ++calls; });
    } catch (const CompilerRunError &e) {
        what = QString::fromUtf8(e.what());
    }
#if !defined(_WIN32)
    if (setup.startsWith("limit:")) {
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        ::signal(SIGXFSZ, SIG_DFL);
    }
    if (asNobody)
        QCOMPARE(::seteuid(0), 0);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
    if (error.endsWith(": "))
        QVERIFY2(what.startsWith(error) && what.size() > error.size(), qPrintable(what));
    else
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

#if defined(_WIN32)

void TestRunCompiler::consoleOfItsOwn_data()
{
    QTest::addColumn<int>("windowStyle");
    QTest::addColumn<QString>("window");
    QTest::newRow("Ok, hidden") << SW_HIDE << "hidden";
    QTest::newRow("TEST, shown") << SW_SHOWNORMAL << "shown";
}

// The compiler gets a console of its own, whatever the tool has (a window program has none):
// what it prints there is what an operator sees in TEST's console window, which Ok hides. Wine
// makes a console only where it has a display: tst_runcompiler_console runs this on one.
void TestRunCompiler::consoleOfItsOwn()
{
    QFETCH(int, windowStyle);
    QFETCH(QString, window);
    if (qEnvironmentVariableIsEmpty("TERVALE_TEST_DESKTOP"))
        QSKIP("run by tst_runcompiler_console, on a display of its own");

    WorkDir dir;
    QVERIFY(putCompiler("norv.exe", "console console.txt Compiling SCRIPT.BAS: 3 lines\nwrite $4"));
    QVERIFY(writeBytes("NORV.INC", ""));

    const Run result = run("x", windowStyle);
    QCOMPARE(int(result.outcome.value), int(CompileOutcome::NoOutput));
    QCOMPARE(QString::fromUtf8(readBytes("console.txt")).split('\n'),
        (QStringList { "console", "Compiling SCRIPT.BAS: 3 lines", window, "" }));
}

#else

void TestRunCompiler::notStarted()
{
    WorkDir dir;
    QVERIFY(writeBytes("NORV.EXE", "#!/bin/sh\n: > \"$4\"\n")); // not executable
    QVERIFY(writeBytes("NORV.INC", "i"));

    const Run result = run("S");
    QCOMPARE(result.calls, 1);
    QCOMPARE(int(result.outcome.value), int(CompileOutcome::NotStarted));
    QCOMPARE(result.batchDuringHandler, kBatch);
    // The batch file is deleted even though the compiler never started, while the input already
    // written stays.
    QCOMPARE(entries(), (QStringList { "NORV.EXE", "NORV.INC", "script.bas" }));
    QCOMPARE(readBytes("script.bas"), QByteArray("i\r\nS\r\n"));
}

void TestRunCompiler::linksAndSpecialFilesReplaced_data()
{
    QTest::addColumn<QString>("entry"); // "link:NAME" (to the victim), "fifo:NAME" or "hard:NAME"

    QTest::newRow("script.bas a link to a file elsewhere") << "link:script.bas";
    QTest::newRow("SCRIPT.BAS a dangling link") << "dangling:SCRIPT.BAS";
    // A second name shares its data with the victim, so emptying the file in place would destroy
    // the victim's bytes too.
    QTest::newRow("script.bas a second name of a file elsewhere") << "hard:script.bas";
    // Opening a FIFO for writing normally blocks until someone reads it, so the run would hang if
    // it did not replace the entry.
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
    QVERIFY(putCompiler("NORV.EXE", "copy $1 seen.bas\nwrite $4\nwrite $3 ok"));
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

#endif

QTEST_GUILESS_MAIN(TestRunCompiler)
#include "tst_runcompiler.moc"

// The process layer: a batch file's command started, as the compiler run starts it, and waited
// for through the layer's OpenProcess, WaitForSingleObject and CloseHandle (Module1's
// WaitForProcess is tested in tests/compiler). The programs record what they were run as: on
// POSIX shell scripts; on Windows the tests' fake compiler (FAKE_COMPILER), copied under the
// names a row needs and run by the real command interpreter.
#include "cmd.h"
#include "kernel32.h"

#include "workdir.h"

#include <QTest>

#if defined(_WIN32)
#include <windows.h>
#else
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#endif

namespace {

#if defined(_WIN32)

// A program that writes its file name, the working directory and its arguments, one a line, to
// ran.txt; a slow one waits first.
bool putRecorder(const QString &name, bool slow)
{
    qputenv("TERVALE_FAKE_COMPILER", slow ? "sleep 300\nrecord ran.txt" : "record ran.txt");
    return QFile::copy(QStringLiteral(FAKE_COMPILER), name);
}

// Whether a start gave a process: on Windows the command interpreter starts whatever the batch
// file holds, a program that can't run included.
bool startedAsExpected(std::uint32_t processId, bool programRan)
{
    Q_UNUSED(programRan);
    return processId != 0;
}

#else

// Returns without waiting, so the child is left for the caller to reap. 0 stands for failure, as
// no child has that id; posix_spawn gives its error as the return value, not through errno.
pid_t spawnShell(const char *command)
{
    pid_t pid = 0;
    const char *argv[] = { "/bin/sh", "-c", command, nullptr };
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return 0;
    return pid;
}

// A program that writes its name, the working directory and its arguments, one a line, to
// ran.txt; a slow one waits first.
bool putRecorder(const QString &name, bool slow)
{
    return writeScript(name,
        QByteArray(slow ? "sleep 0.3; " : "") + "{ printf '%s\\n' " + name.toUtf8()
            + "; pwd -P; printf '%s\\n' \"$@\"; } > ran.txt");
}

// Whether a start gave a process: on POSIX the batch file's program is started itself, and only
// when it can run.
bool startedAsExpected(std::uint32_t processId, bool programRan)
{
    return (processId != 0) == programRan;
}

// Makes pidfd_open fail with `error` for this process from now on, as a kernel without it
// (ENOSYS) or a container's seccomp policy (EPERM) does.
bool refusePidfdOpen(int error)
{
    // Loads the system call number and compares it: a match goes on to the next statement, which
    // returns the error, and any other number skips one statement to the one that allows the call.
    // The error number travels in the low bits that SECCOMP_RET_DATA masks.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program { static_cast<unsigned short>(std::size(filter)), filter };
    // The order matters: without no_new_privs an unprivileged process may not install a filter.
    // The last call tries the filter out, so true means pidfd_open really fails with this error.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0
        && ::syscall(SYS_pidfd_open, ::getpid(), 0) == -1 && errno == error;
}

// What a wait without pidfd_open did, as the exit status of the process that made it.
enum WaitResult { Waited, ReturnedEarly, ZombieLeft, NoFilter, NoChild };
// Indexed by WaitResult, so both must keep the same order. Comparing texts rather than numbers
// makes a failure readable.
const char *const kWaitResults[]
    = { "waited", "returned before the child ended", "left a zombie", "no filter", "no child" };

// A program for Windows on `machine`: a DOS header, then the PE header it points to.
QByteArray peProgram(quint16 machine)
{
    QByteArray bytes(0x40, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = 0x40;
    return bytes + QByteArray("PE\0\0", 4) + char(machine & 0xFF) + char(machine >> 8)
        + QByteArray(200, '\0');
}

#endif

// The program's own file name and its arguments, as the recorder wrote them.
QString ranText()
{
    QStringList lines = QString::fromUtf8(readBytes("ran.txt")).split('\n', Qt::SkipEmptyParts);
    if (lines.size() >= 2)
        lines.removeAt(1); // the working directory
    return lines.join('|');
}

// As the compiler run waits for the batch process (Module1's WaitForProcess, tested in
// tests/compiler): until it has ended, at once when it can't be opened.
void waitFor(std::uint32_t processId)
{
    using namespace kernel32; // its constants on POSIX; on Windows <windows.h> has them
    const kernel32::HANDLE process = kernel32::OpenProcess(SYNCHRONIZE, false, processId);
    if (process != nullptr) {
        kernel32::WaitForSingleObject(process, INFINITE);
        kernel32::CloseHandle(process);
    }
}

} // namespace

class TestProcess : public QObject
{
    Q_OBJECT

private slots:
    void startBatchFile_data();
    void startBatchFile();
    void startBatchFile_workingDirectory();
    void startBatchFile_onlyAPlainName_data();
    void startBatchFile_onlyAPlainName();
#if !defined(_WIN32)
    void OpenProcess_withoutPidfd_data();
    void OpenProcess_withoutPidfd();
    void WaitForSingleObject_timeOut_data();
    void WaitForSingleObject_timeOut();
    void startBatchFile_showWindow_data();
    void startBatchFile_showWindow();
    void startBatchFile_windowsExecutable_data();
    void startBatchFile_windowsExecutable();
#endif
};

void TestProcess::startBatchFile_data()
{
    QTest::addColumn<QStringList>("programs"); // recording programs to put
    QTest::addColumn<QStringList>("files"); // "NAME", "NAME=content" or "fifo:NAME"
    QTest::addColumn<QByteArray>("batch");
    QTest::addColumn<int>("showWindow");
    QTest::addColumn<bool>("slow"); // the program takes its time before it records
    QTest::addColumn<QString>("ran"); // what the program recorded; empty when none ran

    QTest::newRow("EXE") << QStringList { "NORV.EXE" } << QStringList()
                         << QByteArray("NORV a b\r\n") << 0 << false << "NORV.EXE|a|b";
    QTest::newRow("shown") << QStringList { "NORV.EXE" } << QStringList()
                           << QByteArray("NORV a b\r\n") << 1 << false << "NORV.EXE|a|b";
    QTest::newRow("file in lower case") << QStringList { "norv.exe" } << QStringList()
                                        << QByteArray("NORV a\r\n") << 0 << false << "norv.exe|a";
    QTest::newRow("command in mixed case")
        << QStringList { "NORV.EXE" } << QStringList() << QByteArray("Norv a\r\n") << 0 << false
        << "NORV.EXE|a";
    QTest::newRow("COM before EXE") << QStringList { "NORV.COM", "NORV.EXE" } << QStringList()
                                    << QByteArray("NORV\r\n") << 0 << false << "NORV.COM";
    QTest::newRow("EXE before BAT")
        << QStringList { "NORV.EXE" } << QStringList { "NORV.BAT=@echo bat> ran.txt\r\n" }
        << QByteArray("NORV\r\n") << 0 << false << "NORV.EXE";
    QTest::newRow("extension given") << QStringList { "NORV.EXE", "NORV.COM" } << QStringList()
                                     << QByteArray("norv.exe x\r\n") << 0 << false << "NORV.EXE|x";
    QTest::newRow("echo off, no line end")
        << QStringList { "NORV.EXE" } << QStringList() << QByteArray("@NORV  a\tb") << 0 << false
        << "NORV.EXE|a|b";
    QTest::newRow("quoted argument")
        << QStringList { "NORV.EXE" } << QStringList() << QByteArray("NORV \"a b\" c\r\n") << 0
        << false << "NORV.EXE|a b|c";
    QTest::newRow("batch file runs another")
        << QStringList { "STAGE2.EXE" } << QStringList { "NORV.BAT=stage2 x\r\n" }
        << QByteArray("NORV y\r\n") << 0 << false << "STAGE2.EXE|x";
    // The wait is for the process started, which ends after the program.
    QTest::newRow("waits for the program")
        << QStringList { "NORV.EXE" } << QStringList() << QByteArray("NORV late\r\n") << 0 << true
        << "NORV.EXE|late";
    QTest::newRow("no such program") << QStringList { "OTHER.EXE" } << QStringList()
                                     << QByteArray("NORV\r\n") << 0 << false << "";
    QTest::newRow("not a program") << QStringList() << QStringList { "NORV.EXE=not a program" }
                                   << QByteArray("NORV\r\n") << 0 << false << "";
#if !defined(_WIN32)
    // The command interpreter passes the words as written; here each is spelled as on disk.
    QTest::newRow("argument spelled as on disk")
        << QStringList { "NORV.EXE" } << QStringList { "script.bas", "Script.Log" }
        << QByteArray("NORV SCRIPT.BAS SCRIPT.ASM SCRIPT.LOG\r\n") << 0 << false
        << "NORV.EXE|script.bas|SCRIPT.ASM|Script.Log";
    QTest::newRow("not executable") << QStringList() << QStringList { "NORV.EXE=#!/bin/sh\n" }
                                    << QByteArray("NORV\r\n") << 0 << false << "";
    QTest::newRow("program a FIFO") << QStringList() << QStringList { "fifo:NORV.EXE" }
                                    << QByteArray("NORV\r\n") << 0 << false << "";
    QTest::newRow("no command") << QStringList { "NORV.EXE" } << QStringList()
                                << QByteArray("\r\n  \r\n") << 0 << false << "";
#endif
}

void TestProcess::startBatchFile()
{
    QFETCH(QStringList, programs);
    QFETCH(QStringList, files);
    QFETCH(QByteArray, batch);
    QFETCH(int, showWindow);
    QFETCH(bool, slow);
    QFETCH(QString, ran);

    WorkDir dir;
    for (const QString &program : programs)
        QVERIFY(putRecorder(program, slow));
    for (const QString &file : files) {
#if !defined(_WIN32)
        if (file.startsWith("fifo:")) {
            QCOMPARE(::mkfifo(file.mid(5).toUtf8(), 0700), 0);
            continue;
        }
#endif
        QVERIFY(create(file));
    }
    QVERIFY(writeBytes("COMPILE.BAT", batch));

    const std::uint32_t pid = cmd::startBatchFile("compile.bat", showWindow);
    QVERIFY(startedAsExpected(pid, !ran.isEmpty()));
    waitFor(pid);
    if (ran.isEmpty())
        QCOMPARE(readBytes("ran.txt"), QByteArray("<missing>"));
    else
        QCOMPARE(ranText(), ran);
    QVERIFY(noChildLeft());
}

void TestProcess::startBatchFile_workingDirectory()
{
    WorkDir dir;
    QVERIFY(putRecorder("NORV.EXE", false));
    QVERIFY(writeBytes("COMPILE.BAT", "NORV\r\n"));
    const std::uint32_t pid = cmd::startBatchFile("COMPILE.BAT", 0);
    QVERIFY(pid != 0);
    waitFor(pid);
    const QStringList lines = QString::fromUtf8(readBytes("ran.txt")).split('\n');
    QVERIFY(lines.size() >= 2);
    QCOMPARE(QFileInfo(lines[1]).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
}

void TestProcess::startBatchFile_onlyAPlainName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a second command") << "COMPILE.BAT & NORV";
    QTest::newRow("a path") << "..\\COMPILE.BAT";
    QTest::newRow("a path with slashes") << "../COMPILE.BAT";
    QTest::newRow("a redirection") << "COMPILE.BAT>x";
    QTest::newRow("a variable") << "%COMSPEC%";
    QTest::newRow("empty") << "";
}

// Only a plain file name of the working directory is a batch file to run: on Windows the name
// reaches the interpreter's command line only as one.
void TestProcess::startBatchFile_onlyAPlainName()
{
    QFETCH(QString, name);

    WorkDir dir;
    QVERIFY(putRecorder("NORV.EXE", false));
    QVERIFY(writeBytes("COMPILE.BAT", "NORV\r\n"));
    QCOMPARE(cmd::startBatchFile(name.toStdString(), 0), 0u);
    QCOMPARE(readBytes("ran.txt"), QByteArray("<missing>"));
}

#if !defined(_WIN32)

void TestProcess::OpenProcess_withoutPidfd_data()
{
    QTest::addColumn<int>("refusal"); // the error pidfd_open gives, or 0 for none
    QTest::addColumn<bool>("forced"); // TERVALE_NO_PIDFD=1

    QTest::newRow("pidfd_open missing (ENOSYS)") << ENOSYS << false;
    QTest::newRow("pidfd_open refused (EPERM)") << EPERM << false;
    QTest::newRow("fallback forced by TERVALE_NO_PIDFD") << 0 << true;
}

// Where pidfd_open is missing or refused, the wait falls back to our own child: it blocks
// until the child has ended and reaps it. Made in a process of its own, as a seccomp filter
// can't be taken back.
void TestProcess::OpenProcess_withoutPidfd()
{
    QFETCH(int, refusal);
    QFETCH(bool, forced);

    WorkDir dir;
    const pid_t tester = ::fork();
    QVERIFY(tester >= 0);
    if (tester == 0) {
        if (forced)
            ::setenv("TERVALE_NO_PIDFD", "1", 1);
        if (refusal != 0 && !refusePidfdOpen(refusal))
            ::_exit(NoFilter);
        const pid_t pid = spawnShell("sleep 0.3; echo done > ended.txt");
        if (pid <= 0)
            ::_exit(NoChild);
        waitFor(std::uint32_t(pid));
        if (::access("ended.txt", F_OK) != 0)
            ::_exit(ReturnedEarly);
        ::_exit(noChildLeft() ? Waited : ZombieLeft);
    }
    int status = 0;
    QCOMPARE(::waitpid(tester, &status, 0), tester);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == NoFilter)
        QSKIP("this system does not let a process install a seccomp filter");
    QCOMPARE(kWaitResults[std::min(WEXITSTATUS(status), int(NoChild))], kWaitResults[Waited]);
}

void TestProcess::WaitForSingleObject_timeOut_data()
{
    QTest::addColumn<bool>("pidfd");
    QTest::newRow("pidfd") << true;
    QTest::newRow("own child, without pidfd") << false;
}

// A child held at a gate has not ended, whatever the time-out; once let through it has, and
// stays so.
void TestProcess::WaitForSingleObject_timeOut()
{
    QFETCH(bool, pidfd);

    using namespace kernel32;
    WorkDir dir;
    // Opening a FIFO for reading blocks until a writer opens it, so the child can't end by itself,
    // however slow the machine is, and the time-outs below don't depend on timing.
    QCOMPARE(::mkfifo("gate", 0600), 0);
    const pid_t pid = spawnShell("read line < gate");
    QVERIFY(pid > 0);
    if (!pidfd)
        qputenv("TERVALE_NO_PIDFD", "1");
    HANDLE process = OpenProcess(SYNCHRONIZE, false, DWORD(pid));
    // Unset before the next check, which returns from the test when it fails. The waits below
    // therefore run without the variable, on the handle opened under it.
    qunsetenv("TERVALE_NO_PIDFD");
    QVERIFY(process != nullptr);
    QCOMPARE(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
    QCOMPARE(WaitForSingleObject(process, 20), WAIT_TIMEOUT);
    {
        // QFile buffers what is written, so the scope has to close the gate before the endless
        // wait: otherwise the shell might never get its line and both sides would hang.
        QFile gate("gate");
        QVERIFY(gate.open(QIODevice::WriteOnly));
        gate.write("go\n");
    }
    QCOMPARE(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    QCOMPARE(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    QVERIFY(CloseHandle(process));
    QVERIFY(noChildLeft());
}

void TestProcess::startBatchFile_showWindow_data()
{
    QTest::addColumn<int>("showWindow");
    QTest::newRow("hidden") << 0;
    QTest::newRow("shown") << 1;
}

void TestProcess::startBatchFile_showWindow()
{
    QFETCH(int, showWindow);

    WorkDir dir;
    // Read in a subshell, so the shell's own streams are the ones seen.
    QVERIFY(writeScript("NORV.EXE",
        "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
        "printf '%s\\n' \"$fds\" > fds.txt"));
    QVERIFY(writeBytes("COMPILE.BAT", "NORV\r\n"));
    const std::uint32_t pid = cmd::startBatchFile("COMPILE.BAT", showWindow);
    QVERIFY(pid != 0);
    waitFor(pid);

    QByteArray expected;
    for (int fd = 0; fd <= 2; ++fd) {
        char target[4096] {};
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
        QVERIFY(::readlink(link.constData(), target, sizeof target - 1) > 0);
        expected += showWindow == 0 ? QByteArray("/dev/null") : QByteArray(target);
        expected += '\n';
    }
    QCOMPARE(readBytes("fds.txt"), expected);
}

void TestProcess::startBatchFile_windowsExecutable_data()
{
    QTest::addColumn<QByteArray>("program"); // NORV.EXE's bytes
    QTest::addColumn<QStringList>("wine"); // the programs in the Wine directory
    QTest::addColumn<QString>("ran"); // what the loader recorded; empty when none started
    QTest::addColumn<QString>("whyNot");

    const QByteArray amd64 = peProgram(0x8664);
    const QByteArray i386 = peProgram(0x014C);
    QTest::newRow("x86-64 through Wine's 64-bit loader")
        << amd64 << QStringList { "wine64" } << "wine64|./NORV.EXE|script.bas|SCRIPT.ASM"
        << "";
    QTest::newRow("x86-64, no Wine") << amd64 << QStringList() << ""
                                     << "NORV.EXE is a 64-bit Windows program; Wine is missing: "
                                        "sudo apt-get install wine wine64";
    QTest::newRow("i386, Wine without its 32-bit part")
        << i386 << QStringList { "wine64" } << ""
        << "NORV.EXE is a 32-bit Windows program; Wine's 32-bit support is missing: sudo dpkg "
           "--add-architecture i386 && sudo apt-get update && sudo apt-get install wine32:i386";
    QTest::newRow("ARM64") << peProgram(0xAA64) << QStringList { "wine64" } << ""
                           << "NORV.EXE is a Windows program for ARM64; Wine here runs only x86-64 "
                              "and 32-bit x86 programs";
    QTest::newRow("DOS") << QByteArray("MZ\x90\0\3\0", 6) << QStringList { "wine64" } << ""
                         << "NORV.EXE is a DOS program; only Windows programs (32- or 64-bit) "
                            "run here, through Wine";
}

// A Windows program runs through the Wine loader for its machine, with the words of the batch
// file, Wine's messages off and no display; one that can't run here says what is missing.
void TestProcess::startBatchFile_windowsExecutable()
{
    QFETCH(QByteArray, program);
    QFETCH(QStringList, wine);
    QFETCH(QString, ran);
    QFETCH(QString, whyNot);

    WorkDir dir;
    QVERIFY(QDir().mkdir("wine"));
    for (const QString &name : wine) {
        QVERIFY(writeScript("wine/" + name,
            "printf '%s\\n' " + name.toUtf8()
                + " \"$(pwd -P)\" \"$@\" > ran.txt; printf '%s\\n' \"$WINEDEBUG\" "
                  "\"$WINEDLLOVERRIDES\" "
                  "\"${DISPLAY-none}\" > env.txt"));
    }
    QVERIFY(writeBytes("NORV.EXE", program));
    QVERIFY(QFile::setPermissions("NORV.EXE", QFile::permissions("NORV.EXE") | QFile::ExeOwner));
    QVERIFY(writeBytes("script.bas", ""));
    QVERIFY(writeBytes("COMPILE.BAT", "NORV SCRIPT.BAS SCRIPT.ASM\r\n"));

    qputenv("TERVALE_WINE_PATH", (dir.path() + "/wine").toUtf8());
    qputenv("DISPLAY", ":7");
    std::string why = "left from before";
    const std::uint32_t pid = cmd::startBatchFile("COMPILE.BAT", 0, &why);
    qunsetenv("DISPLAY");
    qunsetenv("TERVALE_WINE_PATH");

    QCOMPARE(QString::fromStdString(why), whyNot);
    QCOMPARE(pid != 0, !ran.isEmpty());
    waitFor(pid);
    if (!ran.isEmpty()) {
        QCOMPARE(ranText(), ran);
        QCOMPARE(readBytes("env.txt"),
            QByteArray("-all\nmscoree,mshtml=;winemenubuilder.exe=d\nnone\n"));
    }
    QVERIFY(noChildLeft());
}

#endif

QTEST_GUILESS_MAIN(TestProcess)
#include "tst_process.moc"

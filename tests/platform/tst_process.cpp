#include "cmd.h"
#include "kernel32.h"
#include "module1.h"

#include "workdir.h"

#include <QTest>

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

namespace {

pid_t spawnShell(const char *command)
{
    pid_t pid = 0;
    const char *argv[] = { "/bin/sh", "-c", command, nullptr };
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return 0;
    return pid;
}

// A program that writes its name and arguments, one a line, to ran.txt.
bool writeRecorder(const QString &name)
{
    return writeScript(name, "printf '%s\\n' " + name.toUtf8() + " \"$@\" > ran.txt");
}

QString ranText()
{
    return QString::fromUtf8(readBytes("ran.txt")).trimmed().replace('\n', '|');
}

// Makes pidfd_open fail with `error` for this process from now on, as a kernel without it
// (ENOSYS) or a container's seccomp policy (EPERM) does.
bool refusePidfdOpen(int error)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program { static_cast<unsigned short>(std::size(filter)), filter };
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0
        && ::syscall(SYS_pidfd_open, ::getpid(), 0) == -1 && errno == error;
}

// What a wait without pidfd_open did, as the exit status of the process that made it.
enum WaitResult { Waited, ReturnedEarly, ZombieLeft, NoFilter, NoChild };
const char *const kWaitResults[]
    = { "waited", "returned before the child ended", "left a zombie", "no filter", "no child" };

} // namespace

class TestProcess : public QObject
{
    Q_OBJECT

private slots:
    void WaitForProcess_waitsForTheEnd();
    void WaitForProcess_endedBeforeTheWait();
    void WaitForProcess_noSuchProcess();
    void WaitForProcess_withoutPidfd_data();
    void WaitForProcess_withoutPidfd();
    void WaitForSingleObject_timeOut_data();
    void WaitForSingleObject_timeOut();
    void startBatchFile_data();
    void startBatchFile();
    void startBatchFile_showWindow_data();
    void startBatchFile_showWindow();
    void startBatchFile_windowsExecutable_data();
    void startBatchFile_windowsExecutable();
};

void TestProcess::WaitForProcess_waitsForTheEnd()
{
    WorkDir dir;
    const pid_t pid = spawnShell("sleep 0.3; echo done > ended.txt");
    QVERIFY(pid > 0);
    WaitForProcess(std::uint32_t(pid));
    QCOMPARE(readBytes("ended.txt"), QByteArray("done\n"));
    QVERIFY(noChildLeft());
}

void TestProcess::WaitForProcess_endedBeforeTheWait()
{
    const pid_t pid = spawnShell("exit 3");
    QVERIFY(pid > 0);
    // Until the child has ended, leaving it unreaped for the wait to find.
    siginfo_t info {};
    QCOMPARE(::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    WaitForProcess(std::uint32_t(pid));
    QVERIFY(noChildLeft());
}

void TestProcess::WaitForProcess_noSuchProcess()
{
    const pid_t pid = spawnShell("exit 0");
    QVERIFY(pid > 0);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // Neither blocks: the id names no process any more, and 0 names none at all.
    WaitForProcess(std::uint32_t(pid));
    WaitForProcess(0);
    QVERIFY(noChildLeft());
}

void TestProcess::WaitForProcess_withoutPidfd_data()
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
void TestProcess::WaitForProcess_withoutPidfd()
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
        WaitForProcess(std::uint32_t(pid));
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
    QCOMPARE(::mkfifo("gate", 0600), 0);
    const pid_t pid = spawnShell("read line < gate");
    QVERIFY(pid > 0);
    if (!pidfd)
        qputenv("TERVALE_NO_PIDFD", "1");
    HANDLE process = OpenProcess(SYNCHRONIZE, false, DWORD(pid));
    qunsetenv("TERVALE_NO_PIDFD");
    QVERIFY(process != nullptr);
    QCOMPARE(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
    QCOMPARE(WaitForSingleObject(process, 20), WAIT_TIMEOUT);
    {
        QFile gate("gate");
        QVERIFY(gate.open(QIODevice::WriteOnly));
        gate.write("go\n");
    }
    QCOMPARE(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    QCOMPARE(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    QVERIFY(CloseHandle(process));
    QVERIFY(noChildLeft());
}

void TestProcess::startBatchFile_data()
{
    QTest::addColumn<QStringList>("programs"); // recording programs to create
    QTest::addColumn<QStringList>("files"); // "NAME", "NAME=content" or "fifo:NAME"
    QTest::addColumn<QByteArray>("batch");
    QTest::addColumn<QString>("ran"); // what the program recorded; empty when none started

    QTest::newRow("EXE") << QStringList { "NORV.EXE" } << QStringList()
                         << QByteArray("NORV a b\r\n") << "NORV.EXE|a|b";
    QTest::newRow("file in lower case")
        << QStringList { "norv.exe" } << QStringList() << QByteArray("NORV a\r\n") << "norv.exe|a";
    QTest::newRow("command in mixed case")
        << QStringList { "NORV.EXE" } << QStringList() << QByteArray("Norv a\r\n") << "NORV.EXE|a";
    QTest::newRow("COM before EXE") << QStringList { "NORV.COM", "NORV.EXE" } << QStringList()
                                    << QByteArray("NORV\r\n") << "NORV.COM";
    QTest::newRow("EXE before BAT") << QStringList { "NORV.EXE", "NORV.BAT" } << QStringList()
                                    << QByteArray("NORV\r\n") << "NORV.EXE";
    QTest::newRow("extension given") << QStringList { "NORV.EXE", "NORV.COM" } << QStringList()
                                     << QByteArray("norv.exe x\r\n") << "NORV.EXE|x";
    QTest::newRow("echo off, no line end") << QStringList { "NORV.EXE" } << QStringList()
                                           << QByteArray("@NORV  a\tb") << "NORV.EXE|a|b";
    QTest::newRow("quoted argument") << QStringList { "NORV.EXE" } << QStringList()
                                     << QByteArray("NORV \"a b\" c\r\n") << "NORV.EXE|a b|c";
    QTest::newRow("argument spelled as on disk")
        << QStringList { "NORV.EXE" } << QStringList { "script.bas", "Script.Log" }
        << QByteArray("NORV SCRIPT.BAS SCRIPT.ASM SCRIPT.LOG\r\n")
        << "NORV.EXE|script.bas|SCRIPT.ASM|Script.Log";
    QTest::newRow("batch file runs another")
        << QStringList { "STAGE2.EXE" } << QStringList { "NORV.BAT=stage2 x\r\n" }
        << QByteArray("NORV y\r\n") << "STAGE2.EXE|x";
    QTest::newRow("no such program")
        << QStringList { "OTHER.EXE" } << QStringList() << QByteArray("NORV\r\n") << "";
    QTest::newRow("not executable")
        << QStringList() << QStringList { "NORV.EXE=#!/bin/sh\n" } << QByteArray("NORV\r\n") << "";
    QTest::newRow("program a FIFO")
        << QStringList() << QStringList { "fifo:NORV.EXE" } << QByteArray("NORV\r\n") << "";
    QTest::newRow("no command") << QStringList { "NORV.EXE" } << QStringList()
                                << QByteArray("\r\n  \r\n") << "";
}

void TestProcess::startBatchFile()
{
    QFETCH(QStringList, programs);
    QFETCH(QStringList, files);
    QFETCH(QByteArray, batch);
    QFETCH(QString, ran);

    WorkDir dir;
    for (const QString &program : programs)
        QVERIFY(writeRecorder(program));
    for (const QString &file : files) {
        if (file.startsWith("fifo:"))
            QCOMPARE(::mkfifo(file.mid(5).toUtf8(), 0700), 0);
        else
            QVERIFY(create(file));
    }
    QVERIFY(writeBytes("COMPILE.BAT", batch));

    const std::uint32_t pid = cmd::startBatchFile("compile.bat", 0);
    QCOMPARE(pid != 0, !ran.isEmpty());
    WaitForProcess(pid);
    if (!ran.isEmpty())
        QCOMPARE(ranText(), ran);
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
    WaitForProcess(pid);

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
    QTest::addColumn<bool>("wineOnPath");
    QTest::newRow("wine on PATH") << true;
    QTest::newRow("no wine") << false;
}

void TestProcess::startBatchFile_windowsExecutable()
{
    QFETCH(bool, wineOnPath);

    WorkDir dir;
    QVERIFY(QDir().mkdir("bin"));
    if (wineOnPath)
        QVERIFY(writeScript("bin/wine", "printf '%s\\n' wine \"$@\" > ran.txt"));
    QVERIFY(writeBytes("NORV.EXE", QByteArray("MZ\x90\0\3\0", 6)));
    QVERIFY(QFile::setPermissions("NORV.EXE", QFile::permissions("NORV.EXE") | QFile::ExeOwner));
    QVERIFY(writeBytes("script.bas", ""));
    QVERIFY(writeBytes("COMPILE.BAT", "NORV SCRIPT.BAS\r\n"));

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", (dir.path() + "/bin").toUtf8());
    const std::uint32_t pid = cmd::startBatchFile("COMPILE.BAT", 0);
    qputenv("PATH", path);

    if (wineOnPath) {
        QVERIFY(pid != 0);
        WaitForProcess(pid);
        QCOMPARE(ranText(), "wine|./NORV.EXE|script.bas");
    } else {
        // Not a program this system can execute by itself.
        QCOMPARE(pid, 0u);
    }
    QVERIFY(noChildLeft());
}

QTEST_GUILESS_MAIN(TestProcess)
#include "tst_process.moc"

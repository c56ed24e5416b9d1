#include "module1.h"

#include "workdir.h"

#include <QTest>

#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#endif

// Module1's two routines, on either system: FileExists over the file layer's lookup (whose
// rules tst_fileapi tests in full), WaitForProcess over the process handles. The fixture starts
// a child that waits `sleepMs` and then writes "ended.txt", or ends at once with `code`: a
// shell on POSIX, the tests' compiler program (FAKE_COMPILER) on Windows.
namespace {

#if defined(_WIN32)
struct Child
{
    DWORD id = 0;
    HANDLE handle = nullptr; // kept open only when asked: Windows forgets an ended process
};

Child start(int sleepMs, bool keepHandle)
{
    if (!QFile::exists("child.exe") && !QFile::copy(QStringLiteral(FAKE_COMPILER), "child.exe"))
        return {};
    qputenv("TERVALE_FAKE_COMPILER",
        sleepMs < 0 ? QByteArray("exit 3")
                    : "sleep " + QByteArray::number(sleepMs) + "\nwrite ended.txt done\n");
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process {};
    std::wstring commandLine = L"child.exe";
    const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
        nullptr, nullptr, &startup, &process);
    qunsetenv("TERVALE_FAKE_COMPILER");
    if (!started)
        return {};
    CloseHandle(process.hThread);
    if (!keepHandle) {
        CloseHandle(process.hProcess);
        process.hProcess = nullptr;
    }
    return { process.dwProcessId, process.hProcess };
}

// Until the child has ended, leaving it known for the wait to find.
bool awaitEndKeepingIt(const Child &child)
{
    return WaitForSingleObject(child.handle, INFINITE) == WAIT_OBJECT_0;
}

void release(const Child &child)
{
    if (child.handle != nullptr)
        CloseHandle(child.handle);
}
#else
struct Child
{
    std::uint32_t id = 0;
};

Child start(int sleepMs, bool)
{
    const QByteArray command = sleepMs < 0
        ? QByteArray("exit 3")
        : "sleep " + QByteArray::number(sleepMs / 1000.0) + "; printf done > ended.txt";
    pid_t pid = 0;
    const char *argv[] = { "/bin/sh", "-c", command.constData(), nullptr };
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return {};
    return { std::uint32_t(pid) };
}

// Until the child has ended, leaving it unreaped for the wait to find.
bool awaitEndKeepingIt(const Child &child)
{
    siginfo_t info {};
    return ::waitid(P_PID, id_t(child.id), &info, WEXITED | WNOWAIT) == 0;
}

void release(const Child &) { }
#endif

} // namespace

class TestModule1 : public QObject
{
    Q_OBJECT

private slots:
    void FileExists_data();
    void FileExists();
    void WaitForProcess_waitsForTheEnd();
    void WaitForProcess_endedBeforeTheWait();
    void WaitForProcess_noProcess();
    void WaitForProcess_meanwhile_data();
    void WaitForProcess_meanwhile();
};

void TestModule1::FileExists_data()
{
    QTest::addColumn<QString>("entry"); // as testkit's create makes it
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("exists");

    QTest::newRow("same spelling") << "NORV.EXE"
                                   << "NORV.EXE" << true;
    QTest::newRow("other spelling") << "norv.inc"
                                    << "NORV.INC" << true;
    QTest::newRow("absent") << "NORV.INC"
                            << "NORV.EXE" << false;
    QTest::newRow("directory") << "dir:NORV.EXE"
                               << "NORV.EXE" << false;
}

void TestModule1::FileExists()
{
    QFETCH(QString, entry);
    QFETCH(QString, asked);
    QFETCH(bool, exists);

    WorkDir dir;
    QVERIFY(create(entry));
    QCOMPARE(::FileExists(asked), exists);
}

void TestModule1::WaitForProcess_waitsForTheEnd()
{
    WorkDir dir;
    const Child child = start(300, false);
    QVERIFY(child.id != 0);
    WaitForProcess(child.id);
    QCOMPARE(readBytes("ended.txt"), QByteArray("done"));
    QVERIFY(noChildLeft());
}

void TestModule1::WaitForProcess_endedBeforeTheWait()
{
    WorkDir dir;
    const Child child = start(-1, true);
    QVERIFY(child.id != 0);
    QVERIFY(awaitEndKeepingIt(child));
    WaitForProcess(child.id);
    release(child);
    QVERIFY(noChildLeft());
}

void TestModule1::WaitForProcess_noProcess()
{
    // Neither blocks: the id of a process that has ended and been forgotten names no process
    // any more, and 0 names none at all.
    WorkDir dir;
    const Child child = start(0, false);
    QVERIFY(child.id != 0);
    WaitForProcess(child.id);
    QCOMPARE(readBytes("ended.txt"), QByteArray("done"));
    WaitForProcess(child.id);
    WaitForProcess(0);
    QVERIFY(noChildLeft());
}

void TestModule1::WaitForProcess_meanwhile_data()
{
    QTest::addColumn<bool>("throws");
    QTest::newRow("returns") << false;
    QTest::newRow("throws") << true;
}

// The work done meanwhile counts as the wait (a signal handler ends the process it names), and
// the process is waited for whatever the work does.
void TestModule1::WaitForProcess_meanwhile()
{
    QFETCH(bool, throws);
    WorkDir dir;
    const Child child = start(300, false);
    QVERIFY(child.id != 0);
    std::uint32_t waitedMeanwhile = 0;
    bool thrown = false;
    try {
        WaitForProcess(child.id, [&] {
            waitedMeanwhile = ProcessWaitedFor();
            if (throws)
                throw std::runtime_error("meanwhile");
        });
    } catch (const std::runtime_error &) {
        thrown = true;
    }
    QCOMPARE(thrown, throws);
    QCOMPARE(waitedMeanwhile, std::uint32_t(child.id));
    QCOMPARE(ProcessWaitedFor(), std::uint32_t(0));
    QCOMPARE(readBytes("ended.txt"), QByteArray("done"));
    QVERIFY(noChildLeft());
}

QTEST_GUILESS_MAIN(TestModule1)
#include "tst_module1.moc"

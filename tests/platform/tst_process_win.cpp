#include "cmd.h"
#include "kernel32.h"

#include "workdir.h"

#include <QTest>

#include <windows.h>

// The Windows process layer: the real command interpreter runs the batch file, which the tests
// wait for through the layer's OpenProcess, WaitForSingleObject and CloseHandle, as the compiler
// run does (Module1's WaitForProcess, tested in tests/compiler). The programs are the fake
// compiler (FAKE_COMPILER), copied under the names a row needs.
namespace {

bool copyFake(const QString &name)
{
    return QFile::copy(QStringLiteral(FAKE_COMPILER), name);
}

// What the fake compiler does when it runs (see fakecompiler_win.cpp).
void actions(const QByteArray &lines)
{
    qputenv("TERVALE_FAKE_COMPILER", lines);
}

// The program's own file name and its arguments, as the fake compiler recorded them.
QString ranText()
{
    QStringList lines = QString::fromUtf8(readBytes("ran.txt")).split('\n', Qt::SkipEmptyParts);
    if (lines.size() >= 2)
        lines.removeAt(1); // the working directory
    return lines.join('|');
}

void waitFor(std::uint32_t processId)
{
    const kernel32::HANDLE process = kernel32::OpenProcess(SYNCHRONIZE, false, processId);
    if (process != nullptr) {
        kernel32::WaitForSingleObject(process, INFINITE);
        kernel32::CloseHandle(process);
    }
}

} // namespace

class TestProcessWin : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void startBatchFile_data();
    void startBatchFile();
    void startBatchFile_workingDirectory();
    void startBatchFile_onlyAPlainName_data();
    void startBatchFile_onlyAPlainName();
};

void TestProcessWin::cleanup()
{
    qunsetenv("TERVALE_FAKE_COMPILER");
}

void TestProcessWin::startBatchFile_data()
{
    QTest::addColumn<QStringList>("programs"); // the fake compiler under these names
    QTest::addColumn<QStringList>("files"); // plain files, "NAME" or "NAME=content"
    QTest::addColumn<QByteArray>("batch");
    QTest::addColumn<int>("showWindow");
    QTest::addColumn<QString>("ran"); // what the program recorded; empty when none ran

    const QByteArray record = "record ran.txt";
    QTest::newRow("EXE") << QStringList { "NORV.EXE" } << QStringList()
                         << QByteArray("NORV a b\r\n") << 0 << "NORV.EXE|a|b";
    QTest::newRow("shown") << QStringList { "NORV.EXE" } << QStringList()
                           << QByteArray("NORV a b\r\n") << 1 << "NORV.EXE|a|b";
    QTest::newRow("file in lower case") << QStringList { "norv.exe" } << QStringList()
                                        << QByteArray("NORV a\r\n") << 0 << "norv.exe|a";
    QTest::newRow("COM before EXE") << QStringList { "NORV.COM", "NORV.EXE" } << QStringList()
                                    << QByteArray("NORV\r\n") << 0 << "NORV.COM";
    QTest::newRow("EXE before BAT")
        << QStringList { "NORV.EXE" } << QStringList { "NORV.BAT=@echo bat> ran.txt\r\n" }
        << QByteArray("NORV\r\n") << 0 << "NORV.EXE";
    QTest::newRow("extension given") << QStringList { "NORV.EXE", "NORV.COM" } << QStringList()
                                     << QByteArray("norv.exe x\r\n") << 0 << "NORV.EXE|x";
    QTest::newRow("echo off, no line end") << QStringList { "NORV.EXE" } << QStringList()
                                           << QByteArray("@NORV  a\tb") << 0 << "NORV.EXE|a|b";
    QTest::newRow("quoted argument") << QStringList { "NORV.EXE" } << QStringList()
                                     << QByteArray("NORV \"a b\" c\r\n") << 0 << "NORV.EXE|a b|c";
    QTest::newRow("batch file runs another")
        << QStringList { "STAGE2.EXE" } << QStringList { "NORV.BAT=stage2 x\r\n" }
        << QByteArray("NORV y\r\n") << 0 << "STAGE2.EXE|x";
    QTest::newRow("waits for the program") << QStringList { "NORV.EXE" } << QStringList()
                                           << QByteArray("NORV late\r\n") << 0 << "NORV.EXE|late";
    QTest::newRow("no such program")
        << QStringList { "OTHER.EXE" } << QStringList() << QByteArray("NORV\r\n") << 0 << "";
    QTest::newRow("not a program") << QStringList() << QStringList { "NORV.EXE=not a program" }
                                   << QByteArray("NORV\r\n") << 0 << "";
}

void TestProcessWin::startBatchFile()
{
    QFETCH(QStringList, programs);
    QFETCH(QStringList, files);
    QFETCH(QByteArray, batch);
    QFETCH(int, showWindow);
    QFETCH(QString, ran);

    WorkDir dir;
    for (const QString &program : programs)
        QVERIFY(copyFake(program));
    for (const QString &file : files)
        QVERIFY(create(file));
    QVERIFY(writeBytes("COMPILE.BAT", batch));
    // The program takes its time: the wait is for the interpreter, which waits for it.
    actions(QTest::currentDataTag() == QByteArray("waits for the program")
            ? "sleep 300\nrecord ran.txt"
            : "record ran.txt");

    // The interpreter starts whatever the batch file holds; its id is the one waited for.
    const std::uint32_t pid = cmd::startBatchFile("compile.bat", showWindow);
    QVERIFY(pid != 0);
    waitFor(pid);
    if (ran.isEmpty())
        QCOMPARE(readBytes("ran.txt"), QByteArray("<missing>"));
    else
        QCOMPARE(ranText(), ran);
}

void TestProcessWin::startBatchFile_workingDirectory()
{
    WorkDir dir;
    QVERIFY(copyFake("NORV.EXE"));
    QVERIFY(writeBytes("COMPILE.BAT", "NORV\r\n"));
    actions("record ran.txt");
    const std::uint32_t pid = cmd::startBatchFile("COMPILE.BAT", 0);
    QVERIFY(pid != 0);
    waitFor(pid);
    const QStringList lines = QString::fromUtf8(readBytes("ran.txt")).split('\n');
    QVERIFY(lines.size() >= 2);
    QCOMPARE(QFileInfo(lines[1]).canonicalFilePath(), QFileInfo(dir.path()).canonicalFilePath());
}

void TestProcessWin::startBatchFile_onlyAPlainName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a second command") << "COMPILE.BAT & NORV";
    QTest::newRow("a path") << "..\\COMPILE.BAT";
    QTest::newRow("a redirection") << "COMPILE.BAT>x";
    QTest::newRow("a variable") << "%COMSPEC%";
    QTest::newRow("empty") << "";
}

// The name reaches the interpreter's command line only as a plain file name.
void TestProcessWin::startBatchFile_onlyAPlainName()
{
    QFETCH(QString, name);

    WorkDir dir;
    QVERIFY(copyFake("NORV.EXE"));
    QVERIFY(writeBytes("COMPILE.BAT", "NORV\r\n"));
    actions("record ran.txt");
    QCOMPARE(cmd::startBatchFile(name.toStdString(), 0), 0u);
    QCOMPARE(readBytes("ran.txt"), QByteArray("<missing>"));
}

QTEST_GUILESS_MAIN(TestProcessWin)
#include "tst_process_win.moc"

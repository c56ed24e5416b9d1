// The built program with the stand-in compiler built for Windows, run through the real Wine:
// whichever way the program ends, no Wine process of its prefix is left behind.
#include "wine.h"
#include "wineprocesses.h"
#include "workdir.h"

#include <QProcess>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

class TestWineExit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ways_data();
    void ways();
    void firstPreparationToldOnATerminal();

private:
    QProcessEnvironment environment() const;

    QTemporaryDir m_prefixes;
    QString m_prefix;
};

void TestWineExit::initTestCase()
{
    if (QStringLiteral(NORV64_EXE).isEmpty())
        QSKIP("no mingw-w64 compiler: the stand-in is not built for Windows");
    if (wine::find().loader64.empty())
        QSKIP("Wine's 64-bit loader is not installed (Debian: wine64)");
    QVERIFY(m_prefixes.isValid());
    m_prefix = m_prefixes.filePath("prefix"); // one for all: only the first run prepares it
}

QProcessEnvironment TestWineExit::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("WINEPREFIX", m_prefix);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

void TestWineExit::ways_data()
{
    QTest::addColumn<QString>("command"); // "" for the window
    QTest::addColumn<int>("signal"); // 0: to its own end

    QTest::newRow("import, to its end") << "import" << 0;
    QTest::newRow("recompile, to its end") << "recompile" << 0;
    for (const auto &[name, sig] : { std::pair { "SIGTERM", SIGTERM },
             std::pair { "SIGINT", SIGINT }, std::pair { "SIGHUP", SIGHUP } }) {
        QTest::addRow("recompile, %s", name) << "recompile" << sig;
        QTest::addRow("the window, %s", name) << "" << sig;
    }
}

void TestWineExit::ways()
{
    QFETCH(QString, command);
    QFETCH(int, signal);

    WorkDir dir;
    QVERIFY(QFile::copy(NORV64_EXE, "NORV.EXE"));
    QVERIFY(writeBytes("NORV.INC", "CONST Continue = 1\r\n"));
    QVERIFY(QDir().mkdir("scripts"));
    QVERIFY(writeBytes("scripts/JOINGAME.bas", "SUB Main(Player AS LONG)\r\nEND SUB\r\n"));
    QProcess program;
    program.setProcessEnvironment(environment());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    if (command == "recompile") { // a stored script to compile
        program.start(TERVALE_EDITOR, { "--quiet", "import", "scripts" });
        QVERIFY(program.waitForFinished(-1));
        QCOMPARE(program.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(processesIn(m_prefix).join(", "), QString(), 10000);
    }
    QStringList args { "--quiet" };
    if (!command.isEmpty())
        args << command;
    if (command == "import")
        args << "scripts";
    program.start(TERVALE_EDITOR, args);
    QVERIFY(program.waitForStarted(-1));
    if (signal != 0) {
        // Its wineserver is up as soon as the program has begun: the compiles wait for Wine.
        QTRY_VERIFY_WITH_TIMEOUT(
            !processesIn(m_prefix).isEmpty() || program.state() == QProcess::NotRunning, 60000);
        ::kill(pid_t(program.processId()), signal);
    }
    QVERIFY(program.waitForFinished(120000));
    if (signal == 0) {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    } else if (command.isEmpty()) {
        // The window ends as the signal would have ended it.
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), signal);
    }
    QTRY_COMPARE_WITH_TIMEOUT(processesIn(m_prefix).join(", "), QString(), 10000);
}

// A command on a terminal that waits for Wine to make a fresh prefix says so on standard error.
void TestWineExit::firstPreparationToldOnATerminal()
{
    WorkDir dir;
    QVERIFY(QFile::copy(NORV64_EXE, "NORV.EXE"));
    QVERIFY(writeBytes("NORV.INC", "CONST Continue = 1\r\n"));
    QVERIFY(QDir().mkdir("scripts"));
    QVERIFY(writeBytes("scripts/JOINGAME.bas", "SUB Main(Player AS LONG)\r\nEND SUB\r\n"));
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(terminal >= 0 && ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0);
    const QByteArray name = ::ptsname(terminal);
    QProcess program;
    QProcessEnvironment env = environment();
    env.insert("WINEPREFIX", m_prefixes.filePath("fresh"));
    program.setProcessEnvironment(env);
    program.setChildProcessModifier([name] {
        const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    });
    program.start(TERVALE_EDITOR, { "import", "scripts" });
    QVERIFY(program.waitForFinished(120000));
    QCOMPARE(program.exitCode(), 0);
    QByteArray told;
    char buffer[4096];
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
        told.append(buffer, n);
    ::close(terminal);
    QVERIFY2(
        told.contains(
            "\r\x1b[Ktervale-script-editor: preparing Wine for the first compile\xE2\x80\xA6\r\n"),
        told.toPercentEncoding().constData());
    QTRY_COMPARE_WITH_TIMEOUT(processesIn(env.value("WINEPREFIX")).join(", "), QString(), 10000);
}

QTEST_GUILESS_MAIN(TestWineExit)
#include "tst_wineexit.moc"

// One compiler run at a time per working directory, across processes: commands that share a
// working directory never store one script's source with another's compiled bytes.
#include "clirun.h"
#include "runcompiler.h"
#include "testengine.h"
#include "workdir.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QByteArray kInclude = "' Tervale script constants\r\nCONST Continue = 1\r\n";
constexpr int kScripts = 50;

QString scriptSource(int importer, int script)
{
    return QStringLiteral("SUB Main()\r\n   PRINT \"%1 of %2\"\r\n   Main = Continue\r\nEND SUB")
        .arg(script)
        .arg(importer);
}

// A folder of kScripts scripts, S01 ... S50, whose sources name `importer`.
bool writeFolder(const QString &folder, int importer)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 1; i <= kScripts; ++i) {
        const QString name = QStringLiteral("%1/S%2.bas").arg(folder).arg(i, 2, 10, QChar(u'0'));
        if (!writeBytes(name, scriptSource(importer, i).toLatin1() + "\r\n"))
            return false;
    }
    return true;
}

// The program started in `workdir`, without a display, not waited for.
std::unique_ptr<QProcess> startCli(const QStringList &arguments, const QString &workdir)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    p->setProcessEnvironment(env);
    p->setWorkingDirectory(workdir);
    p->start(QStringLiteral(TERVALE_EDITOR), arguments);
    return p;
}

} // namespace

class TestCompileLock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void concurrentRunsTearNoRecord_data();
    void concurrentRunsTearNoRecord();
    void aWaitingCommandNamesTheHolder();

private:
    // The records whose compiled bytes are not what the stand-in makes of their source.
    QStringList tornRecords(TestEngine &engine);

    std::unique_ptr<WorkDir> m_work;
    QString m_compilerDir; // the shared working directory: NORV.EXE and NORV.INC
};

void TestCompileLock::init()
{
    m_work = std::make_unique<WorkDir>();
    m_compilerDir = m_work->path() + QStringLiteral("/server");
    QVERIFY(QDir().mkdir(m_compilerDir));
    for (const QString &dir : { m_work->path(), m_compilerDir }) {
        QVERIFY(QFile::copy(QStringLiteral(NORV_STANDIN), dir + QStringLiteral("/NORV.EXE")));
        QVERIFY(QFile::setPermissions(dir + QStringLiteral("/NORV.EXE"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(writeBytes(dir + QStringLiteral("/NORV.INC"), kInclude));
    }
}

void TestCompileLock::cleanup()
{
    m_work.reset();
}

QStringList TestCompileLock::tornRecords(TestEngine &engine)
{
    QStringList torn;
    QSqlQuery q(engine.checker());
    if (!q.exec(QStringLiteral("SELECT Name, Source, Data FROM Scripts")))
        return { q.lastError().text() };
    int rows = 0;
    while (q.next()) {
        ++rows;
        const QString source = q.value(1).toString();
        QByteArray bytes = "<not compiled>";
        // In the test's own directory, with the same stand-in and include.
        RunCompiler(source, SW_HIDE, [&](const CompileOutcome &outcome) {
            if (outcome.value == CompileOutcome::Compiled)
                bytes = outcome.compiledBytes;
        });
        if (bytes != q.value(2).toByteArray())
            torn << q.value(0).toString();
    }
    if (rows != kScripts)
        torn << QStringLiteral("%1 rows instead of %2").arg(rows).arg(kScripts);
    return torn;
}

void TestCompileLock::concurrentRunsTearNoRecord_data()
{
    QTest::addColumn<int>("imports");
    QTest::addColumn<bool>("recompile"); // a recompile --store beside them
    QTest::newRow("20 imports") << 20 << false;
    QTest::newRow("an import beside recompile --store") << 1 << true;
}

void TestCompileLock::concurrentRunsTearNoRecord()
{
    QFETCH(int, imports);
    QFETCH(bool, recompile);
    TestEngine engine(QStringLiteral("sqlite"));
    const QString database = engine.prepare(m_work->path());
    // One job: each compiles in the shared working directory itself.
    const QStringList common { "-C", m_compilerDir, "--database", database, "--quiet", "-j1" };
    // Every script stored once, with bytes that the recompile finds out of date.
    QVERIFY(writeFolder(m_work->path() + "/first", 0));
    QCOMPARE(runCli(QStringList { "import", m_work->path() + "/first" } + common, m_work->path())
                 .exitCode,
        0);
    if (recompile) {
        QSqlQuery stale(engine.checker());
        QVERIFY(stale.exec(QStringLiteral("UPDATE Scripts SET Data = x'00'")));
    }

    for (int round = 0; round < (recompile ? 3 : 1); ++round) {
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 1; i <= imports; ++i) {
            const QString folder
                = QStringLiteral("%1/in%2-%3").arg(m_work->path()).arg(round).arg(i);
            QVERIFY(writeFolder(folder, round * 100 + i));
            runs.push_back(startCli(QStringList { "import", folder } + common, m_work->path()));
        }
        if (recompile)
            runs.push_back(
                startCli(QStringList { "recompile", "--store" } + common, m_work->path()));
        for (const auto &run : runs) {
            QVERIFY(run->waitForFinished(120000));
            QCOMPARE(run->exitStatus(), QProcess::NormalExit);
            // A store that met another at the same moment may fail and say so; what matters
            // here is that no record is torn.
        }
        QCOMPARE(tornRecords(engine), QStringList());
    }
}

// A command that waits for another's compile says on the terminal whom it waits for, and
// goes on once the other is done.
void TestCompileLock::aWaitingCommandNamesTheHolder()
{
    TestEngine engine(QStringLiteral("sqlite"));
    const QString database = engine.prepare(m_work->path());
    QVERIFY(writeFolder(m_work->path() + "/in", 1));

    // This process holds the working directory's lock, as a compile in it would.
    const int held = ::open(qPrintable(m_compilerDir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
    const QByteArray slaveName = ::ptsname(master);
    auto p = std::make_unique<QProcess>();
    p->setChildProcessModifier([slaveName] {
        const int slave = ::open(slaveName.constData(), O_RDWR | O_NOCTTY);
        ::dup2(slave, STDERR_FILENO);
        ::close(slave);
    });
    p->start(QStringLiteral(TERVALE_EDITOR),
        { "import", m_work->path() + "/in", "-C", m_compilerDir, "--database", database, "-j",
            "1" });
    QVERIFY(p->waitForStarted());

    QByteArray terminal;
    const QByteArray told = QByteArray("tervale-script-editor: waiting for process ")
        + QByteArray::number(::getpid()) + ", which compiles in this folder";
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    for (int i = 0; i < 100 && !terminal.contains("which compiles"); ++i) {
        QTest::qWait(50);
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            terminal.append(buffer, n);
    }
    QVERIFY2(terminal.contains(told), terminal.constData());
    QCOMPARE(p->state(), QProcess::Running); // still waiting
    QVERIFY(!QFileInfo::exists(m_compilerDir + "/script.bas"));

    ::close(held);
    QVERIFY(p->waitForFinished(60000));
    QCOMPARE(p->exitCode(), 0);
    QCOMPARE(tornRecords(engine), QStringList());
    ::close(master);
}

QTEST_GUILESS_MAIN(TestCompileLock)
#include "tst_compilelock.moc"

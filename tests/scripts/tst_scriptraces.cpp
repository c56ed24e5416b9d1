// Stores at the same moment, each in a process of its own (scripttable-peer), on SQLite and
// PostgreSQL, into a table with and without the unique index on Name.
#include "peerprocess.h"
#include "scripttable.h"
#include "testengine.h"
#include "testpayload.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int Peers = 20;
constexpr int MaxSize = 64;
constexpr int Names = 100;

// Twenty processes serving stores on the database, started at once.
std::vector<std::unique_ptr<QProcess>> startPeers(
    const QString &database, const QProcessEnvironment &env)
{
    std::vector<std::unique_ptr<QProcess>> peers;
    for (int i = 0; i < Peers; ++i) {
        auto peer = std::make_unique<QProcess>();
        peer->setProcessEnvironment(env);
        peer->start(peerprocess::program(), { "serve", database, "5000" });
        peers.push_back(std::move(peer));
    }
    return peers;
}

} // namespace

class TestScriptRaces : public QObject
{
    Q_OBJECT

private slots:
    void stores_data();
    void stores();
    void newNameWhileAnotherAddsIt_data();
    void newNameWhileAnotherAddsIt();
    void readAllIsOneSnapshot_data();
    void readAllIsOneSnapshot();
    void busyDatabaseIsTriedAgain_data();
    void busyDatabaseIsTriedAgain();
    void newFileMadeByManyAtOnce();

private:
    // The table as the game server made it; no table of the tool's making, since twenty
    // processes opening a database without one would each try to make it.
    bool makeTable(TestEngine &engine, bool uniqueIndex);
};

bool TestScriptRaces::makeTable(TestEngine &engine, bool uniqueIndex)
{
    QSqlQuery q(engine.checker());
    const QString data = engine.kind() == TestEngine::PostgreSQL ? QStringLiteral("BYTEA")
                                                                 : QStringLiteral("BLOB");
    if (!q.exec(QStringLiteral("CREATE TABLE Scripts (Name TEXT NOT NULL, Source TEXT, Data %1)")
                    .arg(data))
        || (uniqueIndex
            && !q.exec(QStringLiteral("CREATE UNIQUE INDEX ScriptsByName ON Scripts (Name)")))) {
        qWarning("%s", qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

void TestScriptRaces::stores_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("uniqueIndex");
    QTest::addColumn<bool>("oneName"); // else each process its own script
    for (const char *engine : { "sqlite", "postgresql" }) {
        for (const bool index : { true, false }) {
            for (const bool oneName : { true, false }) {
                QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3")
                                             .arg(QLatin1StringView(engine),
                                                 index ? QStringLiteral("unique index")
                                                       : QStringLiteral("no unique index"),
                                                 oneName ? QStringLiteral("one new name")
                                                         : QStringLiteral("a script each"))))
                    << QString::fromLatin1(engine) << index << oneName;
            }
        }
    }
}

// Every store succeeds at once (none fails for another's), every record is whole, and a new
// name is stored once, also where no unique index keeps it so.
void TestScriptRaces::stores()
{
    QFETCH(QString, engine);
    QFETCH(bool, uniqueIndex);
    QFETCH(bool, oneName);
    TestEngine db(engine);
    REQUIRE_ENGINE(db);
    QTemporaryDir dir;
    const QString database = db.prepare(dir.path());
    if (engine == QLatin1String("sqlite"))
        QVERIFY(db.checker().isOpen());
    QVERIFY(makeTable(db, uniqueIndex));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
    std::vector<std::unique_ptr<QProcess>> peers = startPeers(database, env);
    for (auto &peer : peers) {
        while (!peer->canReadLine() && peer->waitForReadyRead(-1)) { }
        QCOMPARE(QString::fromUtf8(peer->readLine()).trimmed(), QStringLiteral("opened"));
    }
    // Each process stores every name, all asked at once: the first of each adds it, the others
    // replace it (keeping what they replace). The same new names meet in many processes at once.
    for (int i = 0; i < Peers; ++i) {
        QByteArray requests;
        // Each in an order of its own, so that the first stores of a name meet at random.
        std::vector<int> order(Names);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(unsigned(i)));
        for (const int k : order) {
            const QString name
                = oneName ? QStringLiteral("N%1").arg(k) : QStringLiteral("S%1-%2").arg(i).arg(k);
            requests += QStringLiteral("store %1 %2 %3\n")
                            .arg(name)
                            .arg(i * Names + k)
                            .arg(MaxSize)
                            .toUtf8();
        }
        peers[i]->write(requests);
    }
    for (int i = 0; i < Peers; ++i) {
        QProcess &peer = *peers[i];
        for (int k = 0; k < Names; ++k) {
            while (!peer.canReadLine() && peer.waitForReadyRead(-1)) { }
            QCOMPARE(QString::fromUtf8(peer.readLine()).trimmed(), QStringLiteral("ok"));
        }
    }
    for (auto &peer : peers) {
        peer->closeWriteChannel();
        QVERIFY(peer->waitForFinished(-1));
    }

    QSqlQuery q(db.checker());
    QVERIFY(q.exec(QStringLiteral("SELECT Name, Source, Data FROM Scripts ORDER BY Name")));
    QStringList names;
    while (q.next()) {
        names << q.value(0).toString();
        const QString source = q.value(1).toString();
        const int version = testpayload::versionOf(source);
        QVERIFY2(version >= 0, qPrintable(q.value(0).toString()));
        QCOMPARE(source, testpayload::source(version));
        QCOMPARE(q.value(2).toByteArray(), testpayload::data(version, MaxSize));
    }
    QStringList expected;
    for (int i = 0; i < (oneName ? 1 : Peers); ++i)
        for (int k = 0; k < Names; ++k)
            expected << (oneName ? QStringLiteral("N%1").arg(k)
                                 : QStringLiteral("S%1-%2").arg(i).arg(k));
    expected.sort();
    names.sort();
    QCOMPARE(names, expected);
}

void TestScriptRaces::newNameWhileAnotherAddsIt_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("uniqueIndex");
    for (const char *engine : { "sqlite", "postgresql" }) {
        QTest::newRow(qPrintable(QStringLiteral("%1, unique index").arg(QLatin1StringView(engine))))
            << QString::fromLatin1(engine) << true;
        QTest::newRow(
            qPrintable(QStringLiteral("%1, no unique index").arg(QLatin1StringView(engine))))
            << QString::fromLatin1(engine) << false;
    }
}

// One process adds a new name and has not committed yet; a second stores the same name. The
// second waits for the first and then replaces what it added: one record, no failure.
void TestScriptRaces::newNameWhileAnotherAddsIt()
{
    QFETCH(QString, engine);
    QFETCH(bool, uniqueIndex);
    TestEngine db(engine);
    REQUIRE_ENGINE(db);
    QTemporaryDir dir;
    const QString database = db.prepare(dir.path());
    QVERIFY(db.checker().isOpen());
    QVERIFY(makeTable(db, uniqueIndex));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
    QProcess first, second;
    for (QProcess *peer : { &first, &second }) {
        peer->setProcessEnvironment(env);
        peer->start(peerprocess::program(), { "serve", database, "5000" });
        while (!peer->canReadLine() && peer->waitForReadyRead(-1)) { }
        QCOMPARE(QString::fromUtf8(peer->readLine()).trimmed(), QStringLiteral("opened"));
    }
    QCOMPARE(peerprocess::ask(first, QStringLiteral("begin")), QStringLiteral("ok"));
    QCOMPARE(peerprocess::ask(first, QStringLiteral("store NEW 1 64")), QStringLiteral("ok"));
    second.write("store NEW 2 64\n");
    // The second is held up while the first holds its transaction open.
    QVERIFY(!second.waitForReadyRead(1000));
    QCOMPARE(peerprocess::ask(first, QStringLiteral("commit")), QStringLiteral("ok"));
    while (!second.canReadLine() && second.waitForReadyRead(-1)) { }
    QCOMPARE(QString::fromUtf8(second.readLine()).trimmed(), QStringLiteral("ok"));
    for (QProcess *peer : { &first, &second }) {
        peer->closeWriteChannel();
        QVERIFY(peer->waitForFinished(-1));
    }
    QSqlQuery q(db.checker());
    QVERIFY(q.exec(QStringLiteral("SELECT Source FROM Scripts WHERE Name = 'NEW'")));
    QStringList sources;
    while (q.next())
        sources << q.value(0).toString();
    QCOMPARE(sources, QStringList { testpayload::source(2) });
}

void TestScriptRaces::readAllIsOneSnapshot_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

// What export reads while another process commits batches of every record: each reading is
// all of one version.
void TestScriptRaces::readAllIsOneSnapshot()
{
    QFETCH(QString, engine);
    TestEngine db(engine);
    REQUIRE_ENGINE(db);
    QTemporaryDir dir;
    const QString database = db.prepare(dir.path());
    QVERIFY(db.checker().isOpen());
    QVERIFY(makeTable(db, true));
    QString error;
    const std::unique_ptr<ScriptTable> table = ScriptTable::open(database, &error);
    QVERIFY2(table, qPrintable(error));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
    QProcess writer;
    writer.setProcessEnvironment(env);
    writer.start(peerprocess::program(), { "batchloop", database, "200", "256" });
    while (!writer.canReadLine() && writer.waitForReadyRead(-1)) { }
    QVERIFY(writer.readLine().startsWith("done"));
    int versionsSeen = 0;
    int last = -1;
    QElapsedTimer clock;
    clock.start();
    // Until the writer has committed a few times meanwhile.
    for (int reading = 0; versionsSeen < 4 && clock.elapsed() < 60000; ++reading) {
        const std::optional<std::vector<ScriptRecord>> records = table->ReadAllScripts();
        QVERIFY2(records, qPrintable(table->lastError()));
        QCOMPARE(records->size(), size_t(200));
        const int version = testpayload::versionOf(*records->front().source);
        for (const ScriptRecord &r : *records) {
            QCOMPARE(testpayload::versionOf(*r.source), version);
            QCOMPARE(r.data, testpayload::data(version, 256));
        }
        versionsSeen += version != last;
        last = version;
    }
    writer.kill();
    writer.waitForFinished(-1);
    QVERIFY(versionsSeen > 1); // the writer did commit meanwhile
}

void TestScriptRaces::busyDatabaseIsTriedAgain_data()
{
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<bool>("stored");
    // With a busy time-out of 300 ms: the second try gets the lock; three tries give up.
    QTest::newRow("held 500 ms: stored on the second try") << 500 << true;
    QTest::newRow("held 3 s: told after three tries") << 3000 << false;
}

// Another process holds SQLite's write lock past the busy time-out: the store tries again.
void TestScriptRaces::busyDatabaseIsTriedAgain()
{
    QFETCH(int, heldMs);
    QFETCH(bool, stored);
    TestEngine db(QStringLiteral("sqlite"));
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
    const QString database = db.prepare(dir.path());
    QVERIFY(db.checker().isOpen());
    QVERIFY(makeTable(db, true));
    ScriptTimeouts timeouts;
    timeouts.busyMs = 300;
    QString error;
    const std::unique_ptr<ScriptTable> table = ScriptTable::open(database, &error, {}, timeouts);
    QVERIFY2(table, qPrintable(error));
    QProcess holder;
    holder.start(peerprocess::program(), { "serve", database, "5000" });
    while (!holder.canReadLine() && holder.waitForReadyRead(-1)) { }
    QCOMPARE(QString::fromUtf8(holder.readLine()).trimmed(), QStringLiteral("opened"));
    QCOMPARE(peerprocess::ask(holder, QStringLiteral("begin")), QStringLiteral("ok"));
    holder.write(QStringLiteral("sleep %1\ncommit\n").arg(heldMs).toUtf8());
    QVERIFY(holder.waitForBytesWritten(-1)); // the store below blocks this thread
    QElapsedTimer clock;
    clock.start();
    const StoreOutcome outcome
        = table->StoreText(QStringLiteral("A"), QString("a"), QByteArray(), {});
    const qint64 took = clock.elapsed();
    QVERIFY2(outcome == (stored ? StoreOutcome::Stored : StoreOutcome::Failed),
        qPrintable(table->lastError() + QStringLiteral(" after %1 ms").arg(took)));
    if (!stored) {
        QVERIFY2(
            table->lastError().contains(QStringLiteral("locked")), qPrintable(table->lastError()));
        QVERIFY2(took >= 800 && took < 2500, qPrintable(QString::number(took)));
    }
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(-1));
    qunsetenv("XDG_DATA_HOME");
}

// Twenty programs opening one SQLite file that does not exist yet, all at once (imports started
// together on a new folder): each opens it, whichever of them makes the file and its table.
void TestScriptRaces::newFileMadeByManyAtOnce()
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
    for (int round = 0; round < 5; ++round) {
        const QString database = dir.filePath(QStringLiteral("new%1.db").arg(round));
        std::vector<std::unique_ptr<QProcess>> peers = startPeers(database, env);
        for (auto &peer : peers) {
            while (!peer->canReadLine() && peer->waitForReadyRead(-1)) { }
            QCOMPARE(QString::fromUtf8(peer->readLine()).trimmed(), QStringLiteral("opened"));
            peer->closeWriteChannel();
            QVERIFY(peer->waitForFinished(-1));
        }
    }
}

QTEST_GUILESS_MAIN(TestScriptRaces)
#include "tst_scriptraces.moc"

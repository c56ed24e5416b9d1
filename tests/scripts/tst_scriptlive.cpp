/*
 * Stores numbered versions of records through ScriptTable, disturbs the database from outside and
 * checks what is left over a second connection. testpayload derives both source and data from the
 * version number, so storedVersion() can tell an old, a new and a mixed record apart. init() makes
 * a fresh folder, useEngine() fills m_engine, m_database and m_table in that order, and cleanup()
 * takes them down. Disturbances come from the peerprocess program, driven over its standard input
 * and output, from pg_ctl, or from the checker connection. Failed checks return at once, so folder
 * permissions, the file-size limit and frozen processes are put back before the checks or by a
 * scope guard.
 */
#include "peerprocess.h"
#include "runprocess.h"
#include "scripttable.h"
#include "testengine.h"
#include "testpayload.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

// The script table with a live game server beside it, and faults that it must survive
// without losing or half-writing a record.
namespace {

// Separates the fields of a record text: name, Nul, source, Nul, data. A name followed by two Nuls
// and nothing else deletes the record.
const QChar Nul(0);

// Runs the pg_ctl command line that tools/pg-test-server.sh exports, with `action` added.
bool pgCtl(const QString &action)
{
    // An unset or empty variable gives false without running anything; the tests look at the
    // variable first and skip, so that false here means a failed command.
    const QString ctl = qEnvironmentVariable("TERVALE_TEST_PG_CTL");
    if (ctl.isEmpty())
        return false;
    // splitCommand() honours quotes, so a path with spaces stays one word. The first word is the
    // program and the rest its arguments, with the action last.
    QStringList words = QProcess::splitCommand(ctl);
    const QString program = words.takeFirst();
    return runProcess(program, words << action);
}

} // namespace

class tst_ScriptLive : public QObject
{
    Q_OBJECT

private:
    // Declared first, so that the folder outlives the engine and the table, which keep files in
    // it, even where the members are destroyed without cleanup().
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestEngine> m_engine;
    // What prepare() returned and ScriptTable::open() takes: the file path for SQLite, the
    // connection URL for PostgreSQL. The expected error messages quote it.
    QString m_database;
    std::unique_ptr<ScriptTable> m_table;

    // False means that the calling test has to return at once, since m_table is then not there to
    // use. On true, m_engine, m_database and m_table are all set.
    bool useEngine(const QString &engine, const ScriptTimeouts &timeouts = {})
    {
        m_engine = std::make_unique<TestEngine>(engine);
        // The lambda returns void, so a bare return within the macro compiles and leaves the
        // lambda only. The check after it is what leaves useEngine() when the engine failed or is
        // missing.
        [&] { REQUIRE_ENGINE(*m_engine); }();
        if (QTest::currentTestFailed() || !m_engine->unavailable().isEmpty())
            return false;
        m_database = m_engine->prepare(m_dir->path());
        QString error;
        m_table = ScriptTable::open(m_database, &error, {}, timeouts);
        if (!m_table)
            qWarning("%s", qPrintable(error));
        return bool(m_table);
    }

    // The version that record `name` holds, checked whole: its source and data belong to
    // that one version. -1 when the record is missing, -2 when it is half of two.
    int storedVersion(const QString &name, int maxSize)
    {
        // The checker is a connection apart from m_table's, so it sees committed data only: a
        // store still inside its transaction does not count.
        QSqlQuery q(m_engine->checker());
        q.prepare(QStringLiteral("SELECT Source, Data FROM Scripts WHERE Name = ?"));
        q.addBindValue(name);
        // A failed query gives -1 as well, so a database that cannot be read never passes for one
        // that holds a version.
        if (!q.exec() || !q.next())
            return -1;
        const QString source = q.value(0).toString();
        // The source names its version, and both halves are then made anew from that number and
        // compared. Source of version 7 beside data of version 2 gives -2. maxSize must be the one
        // used for the store, as the data depends on it.
        const int version = testpayload::versionOf(source);
        if (version < 0 || source != testpayload::source(version)
            || q.value(1).toByteArray() != testpayload::data(version, maxSize))
            return -2;
        return version;
    }

    // True when another connection can take the write lock at once: the tool left no
    // transaction open.
    bool writableByOthers()
    {
        // BEGIN IMMEDIATE takes SQLite's write lock without writing anything, and COMMIT gives it
        // back. The syntax is SQLite's own, so PostgreSQL runs must not call this.
        QSqlQuery q(m_engine->checker());
        return q.exec(QStringLiteral("BEGIN IMMEDIATE")) && q.exec(QStringLiteral("COMMIT"));
    }

    QString integrity()
    {
        m_engine->closeChecker(); // a fresh look at the file
        QSqlQuery q(m_engine->checker());
        // Gives "ok" for a sound file, otherwise the first problem found or the error of the query
        // itself, so that a failed comparison prints the reason.
        if (!q.exec(QStringLiteral("PRAGMA integrity_check")) || !q.next())
            return q.lastError().text();
        return q.value(0).toString();
    }

private slots:
    void init()
    {
        // Qt Test calls this before every test function and every data row, so no run finds the
        // database of another.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        // The order matters: the table and the checker close their connections first, then the
        // engine goes, and the folder is removed last, when nothing holds its files open. m_engine
        // is null when a test ended before making one.
        m_table.reset();
        if (m_engine)
            m_engine->closeChecker();
        m_engine.reset();
        m_dir.reset();
    }

    void gameServerBeside_data()
    {
        QTest::addColumn<QString>("engine");
        for (const QString &engine : TestEngine::names())
            QTest::newRow(qPrintable(engine)) << engine;
    }

    // The game server reads and writes the table while the tool stores: every store lands,
    // and no read ever sees a new source beside old data.
    void gameServerBeside()
    {
        QFETCH(QString, engine);
        if (!useEngine(engine))
            return;
        // Versions 0 to 4 fill the records T0 to T4 beforehand, and the loop below stores 5 to
        // 304. Version v goes to record v % 5, so each record is replaced 60 times.
        const int stores = 300, records = 5, maxSize = 64 * 1024;
        for (int i = 0; i < 3; ++i)
            QVERIFY(m_table->StoreScript(
                QStringLiteral("G%1").arg(i) + Nul + QStringLiteral("x") + Nul));
        // r serves as record number and as version, which keeps the rule v % records true for the
        // first five versions too.
        for (int r = 0; r < records; ++r)
            QVERIFY(m_table->StoreScript(
                testpayload::recordText(QStringLiteral("T%1").arg(r), r, maxSize)));

        QProcess server;
        server.start(peerprocess::program(),
            { QStringLiteral("gameserver"),
                m_engine->kind() == TestEngine::PostgreSQL ? QStringLiteral("postgresql")
                                                           : QStringLiteral("sqlite"),
                m_engine->kind() == TestEngine::PostgreSQL ? m_database : m_engine->file(),
                QString::number(maxSize) });
        QVERIFY(server.waitForStarted());
        // canReadLine() comes first because the line may already be buffered, in which case
        // waiting for more could hang. When the peer dies, waitForReadyRead() returns false and
        // the comparison below fails on an empty line.
        while (!server.canReadLine() && server.waitForReadyRead(-1)) { }
        // Storing starts only after this word, so that the peer is up and running before the first
        // store.
        QCOMPARE(server.readLine().trimmed(), QByteArray("ready"));

        int failures = 0, lookups = 0;
        QString firstFailure;
        int last[records] = {};
        for (int v = records; v < records + stores; ++v) {
            const int r = v % records;
            if (m_table->StoreScript(
                    testpayload::recordText(QStringLiteral("T%1").arg(r), v, maxSize))) {
                // Moves on only when the store reported success, so the checks at the end ask for
                // exactly what the table claimed to hold: 300 for T0 up to 304 for T4 when all
                // goes well.
                last[r] = v;
            } else if (failures++ == 0) {
                // Only the first message is kept; later calls may replace lastError().
                firstFailure = m_table->lastError();
            }
            // Hits v = 10, 20 up to 300, which makes 30 lookups, the stores / 10 expected below. A
            // multiple of ten is also one of five, so the record read back is T0.
            if (v % 10 == 0) {
                const std::optional<ScriptLookup> lookup
                    = m_table->FindScript(QStringLiteral("T%1").arg(r));
                if (lookup && lookup->found && lookup->source == testpayload::source(last[r]))
                    ++lookups;
            }
        }
        // The end of its input is the peer's signal to finish. Its report is read after it has
        // ended, and so is complete.
        server.closeWriteChannel();
        QVERIFY(server.waitForFinished(-1));
        const QString report = QString::fromUtf8(server.readAllStandardOutput()).trimmed();
        const QString errors = QString::fromUtf8(server.readAllStandardError()).trimmed();
        qInfo("%s: %d stores, %d failed; game server: %s", qPrintable(engine), stores, failures,
            qPrintable(report));
        QVERIFY2(failures == 0, qPrintable(firstFailure));
        QCOMPARE(lookups, stores / 10);
        const QStringList figures = report.split(QLatin1Char(' '));
        // The report is ten words, with the figures at the odd places. The count is checked first
        // because at() must not be called beyond the end.
        QCOMPARE(figures.size(), 10);
        // A peer that did nothing would see no half record either; figures above zero rule out
        // such an empty pass.
        QVERIFY2(figures.at(1).toInt() > 0 && figures.at(3).toInt() > 0, qPrintable(report));
        QVERIFY2(figures.at(5) == QLatin1String("0"), qPrintable(errors)); // half records seen
        QVERIFY2(figures.at(9) == QLatin1String("0"), qPrintable(errors)); // its own writes failed
        QVERIFY(figures.at(7).toInt() > 0);
        // With the peer gone, each record must hold the last version that was stored, source and
        // data matching.
        for (int r = 0; r < records; ++r)
            QCOMPARE(storedVersion(QStringLiteral("T%1").arg(r), maxSize), last[r]);
    }

    // A store cut off by kill -9 at a random moment leaves a sound file and each record
    // exactly as it was before or after that store.
    void killedInTheMiddle()
    {
        if (!useEngine(QStringLiteral("sqlite")))
            return;
        const int records = 3, maxSize = 256 * 1024, rounds = 100;
        // committed[r] is the version that record r is known to hold. version is the next one not
        // used yet.
        int committed[records], version = 0;
        for (int r = 0; r < records; ++r, ++version) {
            QVERIFY(m_table->StoreScript(
                testpayload::recordText(QStringLiteral("R%1").arg(r), version, maxSize)));
            committed[r] = version;
        }
        // Closed so that from here on the peers alone write to the database.
        m_table.reset();

        int midStore = 0, landedNew = 0;
        // A fixed seed gives the same counts and delays on every run; the exact moment of each
        // kill still depends on the machine.
        QRandomGenerator random(20240611);
        for (int round = 0; round < rounds; ++round) {
            QProcess peer;
            // Versions run on across rounds, so every store is told apart.
            peer.start(peerprocess::program(),
                { QStringLiteral("storeloop"), m_database, QString::number(records),
                    QString::number(version), QString::number(maxSize) });
            QVERIFY(peer.waitForStarted());
            // One to seven stores are let begin, then up to 40 ms more pass, so the kills fall at
            // different stages of a store.
            const int beginsBeforeKill = int(random.bounded(1, 8));
            int begins = 0;
            QByteArray output;
            // Every chunk goes into output as well as being counted, since the lines are needed
            // again after the kill.
            while (begins < beginsBeforeKill && peer.waitForReadyRead(-1)) {
                const QByteArray chunk = peer.readAllStandardOutput();
                output += chunk;
                begins += int(chunk.count("begin "));
            }
            ::usleep(useconds_t(random.bounded(40000)));
            // On Unix this is SIGKILL, which the peer cannot catch: it gets no chance to roll back
            // or to close the database.
            peer.kill();
            QVERIFY(peer.waitForFinished(-1));
            // What the peer wrote just before it died is still in the pipe. Without this read a
            // "done" line could be lost and committed[] would lag behind the file.
            output += peer.readAllStandardOutput();
            QVERIFY2(!output.contains("error"), output.constData());

            // The version that a record was being given when the kill came, or -1 when its last
            // store was reported done.
            int pending[records];
            std::fill(std::begin(pending), std::end(pending), -1);
            for (const QByteArray &line : output.split('\n')) {
                const QList<QByteArray> words = line.split(' ');
                // Drops the empty piece after the last newline and a line cut short by the kill
                // before its third word.
                if (words.size() != 3)
                    continue;
                const int r = words.at(1).toInt(), v = words.at(2).toInt();
                // Unfinished versions count as used too. Started at 3, the lines "begin 0 3",
                // "done 0 3", "begin 1 4" give committed[0] = 3, pending[1] = 4 and version = 5.
                version = std::max(version, v + 1);
                if (words.at(0) == "begin")
                    pending[r] = v;
                else if (words.at(0) == "done") {
                    committed[r] = v;
                    pending[r] = -1;
                }
            }
            // Comes before the records are read. It opens a new connection, and that first access
            // is where SQLite recovers from whatever journal the killed peer left behind.
            QCOMPARE(integrity(), QStringLiteral("ok"));
            for (int r = 0; r < records; ++r) {
                const int stored = storedVersion(QStringLiteral("R%1").arg(r), maxSize);
                // Either version is right here: the kill may have come before the commit, or after
                // it but before "done" was written.
                if (pending[r] >= 0) {
                    ++midStore;
                    QVERIFY2(stored == committed[r] || stored == pending[r],
                        qPrintable(QStringLiteral("R%1 holds %2, not %3 or %4")
                                       .arg(r)
                                       .arg(stored)
                                       .arg(committed[r])
                                       .arg(pending[r])));
                    // The new record made it to the file, so it becomes the one that later rounds
                    // must find.
                    if (stored == pending[r]) {
                        ++landedNew;
                        committed[r] = stored;
                    }
                } else {
                    // No store was under way for this record, so nothing but the last finished
                    // version will do.
                    QCOMPARE(stored, committed[r]);
                }
            }
            // The test's own connection must not stay open while the next peer stores and is
            // killed.
            m_engine->closeChecker();
        }
        qInfo("%d kills, %d of them during a store: %d found the new record, %d the old; integrity "
              "ok every time",
            rounds, midStore, landedNew, midStore - landedNew);
    }

    void lockedBeyondTheBusyTimeOut_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    void lockedBeyondTheBusyTimeOut()
    {
        QFETCH(QString, engine);
        ScriptTimeouts timeouts;
        timeouts.busyMs = 300; // the test need not wait the tool's five seconds
        if (!useEngine(engine, timeouts))
            return;
        QVERIFY(m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 1, 1000)));
        {
            // The checker plays the other program: it holds the lock while m_table tries to store.
            // The block ends the query before the connection is used for checking.
            QSqlQuery hold(m_engine->checker());
            if (m_engine->kind() == TestEngine::PostgreSQL) {
                // PostgreSQL accepts LOCK TABLE only inside a transaction. EXCLUSIVE mode keeps
                // out writers but still lets plain reads through.
                QVERIFY(hold.exec(QStringLiteral("BEGIN")));
                QVERIFY(hold.exec(QStringLiteral("LOCK TABLE Scripts IN EXCLUSIVE MODE")));
            } else {
                QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            }
            // Gives up after the 300 ms set above. Nothing else is called on m_table before its
            // message is checked, so lastError() still belongs to this store.
            QVERIFY(!m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 2, 1000)));
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
        }
        // SQLite locks the whole file and PostgreSQL a single table, so the messages differ in
        // what they call locked.
        const QString expected = m_engine->kind() == TestEngine::PostgreSQL
            ? QStringLiteral("the script table is locked by another program.")
            : QStringLiteral("the database is locked by another program.");
        QVERIFY2(m_table->lastError().startsWith(
                     QStringLiteral("The script database \"%1\" could not be written: ")
                         .arg(m_engine->kind() == TestEngine::PostgreSQL ? m_database
                                                                         : m_engine->file()))
                && m_table->lastError().endsWith(expected),
            qPrintable(m_table->lastError()));
        // The refused store must have left version 1 whole.
        QCOMPARE(storedVersion(QStringLiteral("A"), 1000), 1);
        if (m_engine->kind() == TestEngine::SQLite)
            QVERIFY(writableByOthers());
        // The same store on the same table object now goes through: a time-out must not leave the
        // connection unusable.
        QVERIFY2(m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 2, 1000)),
            qPrintable(m_table->lastError()));
        QCOMPARE(storedVersion(QStringLiteral("A"), 1000), 2);
    }

    // Another program adds the record while a store waits for the write lock: the store seeks
    // it inside its transaction, so it finds that record and replaces it (sought before, it
    // would add a second one, which the index refuses).
    void recordAddedWhileTheStoreWaits()
    {
        if (!useEngine(QStringLiteral("sqlite")))
            return;
        QProcess peer;
        // The waiting store needs a process of its own. Made here, it would block the very thread
        // that has to commit the insert.
        peer.start(peerprocess::program(), { QStringLiteral("serve"), m_database, "5000" });
        QVERIFY(peer.waitForStarted());
        // Also runs when a check fails half-way: the end of its input lets the peer finish, and it
        // is waited for before the QProcess is destroyed.
        auto closePeer = qScopeGuard([&peer] {
            peer.closeWriteChannel();
            peer.waitForFinished(-1);
        });
        while (!peer.canReadLine() && peer.waitForReadyRead(-1)) { }
        QCOMPARE(peer.readLine().trimmed(), QByteArray("opened"));

        QSqlQuery hold(m_engine->checker());
        // Takes the write lock before the insert, so the peer can neither write nor see the new
        // row until the COMMIT.
        QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(hold.prepare(QStringLiteral("INSERT INTO Scripts VALUES (?, ?, ?)")));
        hold.addBindValue(QStringLiteral("A"));
        hold.addBindValue(testpayload::source(1));
        hold.addBindValue(testpayload::data(1, 1000));
        QVERIFY(hold.exec());
        peer.write("store A 2 1000\n");
        // No event loop runs here, so the command has to be pushed out before the thread sleeps.
        QVERIFY(peer.waitForBytesWritten());
        QThread::msleep(500); // the peer's store is waiting for the lock by now
        // A transaction belongs to the connection, not to the query that began it, so a second
        // query on the checker can end it.
        QVERIFY(QSqlQuery(m_engine->checker()).exec(QStringLiteral("COMMIT")));
        while (!peer.canReadLine() && peer.waitForReadyRead(-1)) { }
        QCOMPARE(QString::fromUtf8(peer.readLine()).trimmed(), QStringLiteral("ok"));
        // Version 2 shows that the peer replaced the row with version 1 that was committed while
        // it waited.
        QCOMPARE(storedVersion(QStringLiteral("A"), 1000), 2);
    }

    // A database in the game server's journal mode needs a new journal file per store; the
    // tool stores from a process that is not root, for which the kernel decides.
    void folderTurnedReadOnly()
    {
        // Not by useEngine(), which would open a ScriptTable in this process. Here only the peer
        // opens one, on a table made beforehand with plain SQL.
        m_engine = std::make_unique<TestEngine>(QStringLiteral("sqlite"));
        m_database = m_engine->prepare(m_dir->path());
        {
            QSqlQuery q(m_engine->checker());
            QVERIFY(q.exec(QStringLiteral(
                "CREATE TABLE Scripts (Name TEXT NOT NULL, Source TEXT, Data BLOB)")));
        }
        m_engine->closeChecker();
        // Both are needed: the peer writes the database file and creates journal files in the
        // folder. It has to happen before the peer starts.
        QVERIFY(peerprocess::handOver(m_dir->path()));
        QVERIFY(peerprocess::handOver(m_database));
        // The history of what it replaces in a place of its own, which stays writable.
        QTemporaryDir dataHome;
        QVERIFY(peerprocess::handOver(dataHome.path()));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome.path());
        QProcess peer;
        // The environment takes effect at the start of a process, so it must be set before
        // startUnprivileged().
        peer.setProcessEnvironment(env);
        peerprocess::startUnprivileged(
            peer, { QStringLiteral("serve"), m_database, QStringLiteral("5000") });
        QVERIFY(peer.waitForStarted());
        auto closePeer = qScopeGuard([&peer] {
            peer.closeWriteChannel();
            peer.waitForFinished(-1);
        });
        while (!peer.canReadLine() && peer.waitForReadyRead(-1)) { }
        QCOMPARE(peer.readLine().trimmed(), QByteArray("opened"));
        const QString store2 = QStringLiteral("store A 2 5000");
        QCOMPARE(peerprocess::ask(peer, QStringLiteral("store A 1 5000")), QStringLiteral("ok"));

        const QFile::Permissions writable = QFile::permissions(m_dir->path());
        // The folder can still be listed and entered, so the database file stays reachable, but no
        // new file can be made in it. Root would pass over these permission bits.
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
        // Only the store itself runs while the folder is read-only. The permissions come back
        // before the answer is checked, as a failed check would return and leave a folder that
        // cannot be emptied.
        const QString answer = peerprocess::ask(peer, store2);
        QVERIFY(QFile::setPermissions(m_dir->path(), writable));
        qInfo("%s", qPrintable(answer));
        QVERIFY2(answer.startsWith(
                     QStringLiteral("error The script database \"%1\" could not be written: ")
                         .arg(m_database)),
            qPrintable(answer));
        // The failed store must have changed nothing and, by the next check, left no lock behind.
        QCOMPARE(storedVersion(QStringLiteral("A"), 5000), 1);
        QVERIFY(writableByOthers());
        // The same command to the same peer works once the folder is writable again, without
        // opening the database anew.
        QCOMPARE(peerprocess::ask(peer, store2), QStringLiteral("ok"));
        QCOMPARE(storedVersion(QStringLiteral("A"), 5000), 2);
        QCOMPARE(integrity(), QStringLiteral("ok"));
    }

    // A file-size limit stands in for a full disk: the write fails part-way.
    void diskFull()
    {
        if (!useEngine(QStringLiteral("sqlite")))
            return;
        const int big = 1024 * 1024;
        QVERIFY(m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 1, 1000)));
        // The limit holds for each file by itself, not for their sum, so it is set from the
        // largest one. A file that does not exist counts as 0.
        qint64 largest = 0;
        for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
            largest = std::max(largest, QFileInfo(m_database + suffix).size());
        rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        // Leaves 64 KiB of growth, against the 1 MiB allowed for the new record. With a largest
        // file of 32768 bytes the limit is 98304. Only the soft limit is lowered, so the process
        // may raise it again without privileges.
        small.rlim_cur = rlim_t(largest + 64 * 1024);
        // By default this signal ends the process. Ignored, it lets the write fail with an error
        // that the table can report, so it must be set before the limit.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is only noted here. Limit and signal handler are put back before the first
        // check, which could return early and leave them to the tests that follow.
        const bool stored
            = m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 2, big));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!stored);
        qInfo("%s", qPrintable(m_table->lastError()));
        QVERIFY2(m_table->lastError().startsWith(
                     QStringLiteral("The script database \"%1\" could not be written: the disk")
                         .arg(m_database)),
            qPrintable(m_table->lastError()));
        // Version 1 was stored with a maxSize of 1000 and version 2 with big; each has to be
        // checked with its own, or its data would not match.
        QCOMPARE(storedVersion(QStringLiteral("A"), 1000), 1);
        QCOMPARE(integrity(), QStringLiteral("ok"));
        QVERIFY(writableByOthers());
        // With the limit gone, the very record that did not fit is stored by the same table
        // object.
        QVERIFY2(m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 2, big)),
            qPrintable(m_table->lastError()));
        QCOMPARE(storedVersion(QStringLiteral("A"), big), 2);
    }

    void postgresqlRestartedBeforeEach_data()
    {
        QTest::addColumn<QString>("operation");
        // Each name picks a branch in the test, "batch" being the last else. One row each, because
        // only the first operation after a restart meets the dead connection.
        for (const char *operation : { "lookup", "store", "delete", "list", "read", "batch" })
            QTest::newRow(operation) << QString::fromLatin1(operation);
    }

    // Whatever the first operation after a server restart is, it opens the connection again by
    // itself, also where its statement was never prepared on the old connection.
    void postgresqlRestartedBeforeEach()
    {
        QFETCH(QString, operation);
        if (!useEngine(QStringLiteral("postgresql")))
            return;
        if (qEnvironmentVariable("TERVALE_TEST_PG_CTL").isEmpty()) {
            // On the CI machine a missing variable is a failure, so that this test cannot drop out
            // there unnoticed; elsewhere it is skipped.
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                QFAIL("TERVALE_TEST_PG_CTL is not set");
            QSKIP("TERVALE_TEST_PG_CTL is not set (tools/pg-test-server.sh sets it)");
        }
        QVERIFY(m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 1, 1000)));
        // The restart would break the checker's connection as well. storedVersion() gets a new one
        // after it.
        m_engine->closeChecker();
        QVERIFY(pgCtl(QStringLiteral("restart")));
        bool done = false;
        // In each branch the first call goes to m_table, so that it is the one to find the
        // connection broken; the result is checked only afterwards.
        if (operation == QLatin1String("lookup")) {
            const std::optional<ScriptLookup> lookup = m_table->FindScript(QStringLiteral("A"));
            done = lookup && lookup->source == testpayload::source(1);
        } else if (operation == QLatin1String("store")) {
            done = m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 2, 1000))
                && storedVersion(QStringLiteral("A"), 1000) == 2;
        } else if (operation == QLatin1String("delete")) {
            // A record without source and data means deletion, after which storedVersion() must
            // find no row.
            done = m_table->StoreScript(QStringLiteral("A") + Nul + Nul)
                && storedVersion(QStringLiteral("A"), 1000) == -1;
        } else if (operation == QLatin1String("list")) {
            const auto list = m_table->ListScripts();
            done = list && list->size() == 1;
        } else if (operation == QLatin1String("read")) {
            const auto record = m_table->ReadScript(QStringLiteral("A"));
            done = record && record->data == testpayload::data(1, 1000);
        } else {
            // BeginBatch() is the call that meets the dead connection. The store must then land in
            // the new transaction, and version 3 shows up for the checker after CommitBatch().
            done = m_table->BeginBatch()
                && m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 3, 1000))
                && m_table->CommitBatch() && storedVersion(QStringLiteral("A"), 1000) == 3;
        }
        QVERIFY2(done, qPrintable(m_table->lastError()));
    }

    // A server that stops answering (SIGSTOP: it keeps its connections, and its kernel still
    // acknowledges every packet) makes a store and a lookup fail with a message within the
    // answer time-out; once it runs again, the next store goes through. On a throw-away server
    // of its own, since it freezes it.
    void postgresqlFrozen()
    {
        m_engine = std::make_unique<TestEngine>(QStringLiteral("postgresql"));
        REQUIRE_ENGINE(*m_engine);
        QByteArray out;
        bool started = false;
        // Up to five ports between 56000 and 56999, taken from the process id. Id 12345 tries
        // 56345 first, then 56556.
        for (int attempt = 0; attempt < 5 && !started; ++attempt) { // a port may be taken
            const QString port = QString::number(
                56000 + (QCoreApplication::applicationPid() + 211 * attempt) % 1000);
            // After bash -c, the first extra argument becomes $0, here the path of the script to
            // source. The script's own output is thrown away, so out holds just four lines:
            // folder, URL, password and pg_ctl command.
            started = runProcess(QStringLiteral("bash"),
                { QStringLiteral("-c"),
                    QStringLiteral("source \"$0\" && PG_TEST_PORT=%1 pg_test_server_start "
                                   ">/dev/null && printf '%s\\n' \"$PG_TEST_DIR\" "
                                   "\"$TERVALE_TEST_PG_URL\" \"$PGPASSWORD\" "
                                   "\"$TERVALE_TEST_PG_CTL\"")
                        .arg(port),
                    QStringLiteral(PG_TEST_SERVER_SCRIPT) },
                &out);
        }
        QVERIFY2(started, "the throw-away server did not start");
        const QStringList server = QString::fromUtf8(out).split(QLatin1Char('\n'));
        // The newline at the end adds an empty fifth piece, hence "at least four".
        QVERIFY2(server.size() >= 4, out.constData());
        const QString dir = server.at(0), url = server.at(1), ctl = server.at(3);
        // libpq takes the password from this variable, so it must be changed before the table is
        // opened, and the old value is kept for the guard below.
        const QByteArray password = qgetenv("PGPASSWORD");
        qputenv("PGPASSWORD", server.at(2).toUtf8());
        // Ids that may be stopped at the moment. The guard below sees the list by reference, so
        // ids added later are woken too.
        QList<qint64> frozen;
        // Works in this order: wake the processes, since a stopped server cannot act on a stop
        // request, then close the table, stop the server, remove its folder and give back the old
        // password.
        auto cleanUp = qScopeGuard([&] {
            for (qint64 pid : frozen)
                ::kill(pid_t(pid), SIGCONT);
            m_table.reset();
            QStringList words = QProcess::splitCommand(ctl);
            const QString program = words.takeFirst();
            runProcess(program,
                words << QStringLiteral("-m") << QStringLiteral("immediate")
                      << QStringLiteral("stop"));
            QDir(dir).removeRecursively();
            qputenv("PGPASSWORD", password);
        });

        // answerMs of 2000 is where the "2 seconds" in the message expected below comes from.
        ScriptTimeouts timeouts;
        timeouts.busyMs = 300;
        timeouts.answerMs = 2000;
        QString error;
        m_table = ScriptTable::open(url, &error, {}, timeouts);
        QVERIFY2(m_table, qPrintable(error));
        // Makes sure that the connection works and that record A exists before the server is
        // frozen.
        QVERIFY(m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 1, 1000)));

        // The postmaster and every server process under it, by their ids.
        QFile pidFile(dir + QStringLiteral("/data/postmaster.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        // The first line of postmaster.pid is the process id. Other text turns into 0, which the
        // next check refuses: kill() with 0 would signal the test's own process group.
        const qint64 postmaster = pidFile.readLine().trimmed().toLongLong();
        QVERIFY(postmaster > 0);
        frozen << postmaster;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            // Names in /proc that are not numbers turn into 0 and are passed over, as is a process
            // that ended after the listing.
            if (entry.toLongLong() > 0 && stat.open(QIODevice::ReadOnly)) {
                const QByteArray line = stat.readAll();
                // The program name stands in parentheses and may hold spaces, so the line is cut
                // after the last ")". "812 (postgres) S 790 ..." leaves "S", "790" and so on: the
                // state first, then the parent's id.
                const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 1 && fields.at(1).toLongLong() == postmaster)
                    frozen << entry.toLongLong();
            }
        }
        // Frozen by a process of its own, which thaws the server after a minute even when
        // this test is cut off before it can.
        QStringList pids;
        for (qint64 pid : frozen)
            pids << QString::number(pid);
        qint64 thawer = 0;
        // The second "sh" becomes $0, so that "$@" holds the process ids alone.
        QVERIFY(QProcess::startDetached(QStringLiteral("sh"),
            QStringList { QStringLiteral("-c"),
                QStringLiteral("kill -STOP \"$@\"; sleep 60; kill -CONT \"$@\""),
                QStringLiteral("sh") }
                + pids,
            QString(), &thawer));
        // Made after cleanUp and so run before it: the thawer is ended first and cannot send
        // signals to these ids once the server is gone.
        auto endThawer = qScopeGuard([thawer] { ::kill(pid_t(thawer), SIGTERM); });
        // startDetached() returns before the signals are sent. Waits up to 100 times 20 ms, about
        // two seconds, for state "T", so that the store below does not slip through to a running
        // server.
        for (int i = 0; i < 100; ++i) { // until the postmaster shows as stopped
            QFile stat(QStringLiteral("/proc/%1/stat").arg(postmaster));
            if (stat.open(QIODevice::ReadOnly)) {
                const QByteArray line = stat.readAll();
                if (line.mid(line.lastIndexOf(')') + 2, 1) == "T")
                    break;
            }
            QTest::qWait(20);
        }

        const QString noAnswer
            = QStringLiteral("the database server did not answer within 2 seconds.");
        QVERIFY(!m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 2, 1000)));
        // The beginning stops before the verb, so both a failed write and a failed reopening fit
        // it.
        QVERIFY2(m_table->lastError().startsWith(
                     QStringLiteral("The script database \"%1\" could not be ").arg(url))
                && m_table->lastError().endsWith(noAnswer),
            qPrintable(m_table->lastError()));
        // An empty optional means that the lookup failed; a record that is merely missing comes
        // back with found unset.
        QVERIFY(!m_table->FindScript(QStringLiteral("A")));
        QVERIFY2(m_table->lastError().endsWith(noAnswer), qPrintable(m_table->lastError()));

        for (qint64 pid : frozen)
            QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        // The processes run again, so the guard has nothing left to wake.
        frozen.clear();
        // Version 3 and not 2 again, so that the lookup after it cannot mistake the timed-out
        // store for this one.
        QVERIFY2(m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 3, 1000)),
            qPrintable(m_table->lastError()));
        const std::optional<ScriptLookup> lookup = m_table->FindScript(QStringLiteral("A"));
        QVERIFY(lookup && lookup->source == testpayload::source(3));
    }

    void postgresqlDownAndRestarted()
    {
        if (!useEngine(QStringLiteral("postgresql")))
            return;
        if (qEnvironmentVariable("TERVALE_TEST_PG_CTL").isEmpty()) {
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                QFAIL("TERVALE_TEST_PG_CTL is not set");
            QSKIP("TERVALE_TEST_PG_CTL is not set (tools/pg-test-server.sh sets it)");
        }
        QVERIFY(m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 1, 1000)));
        // Closed before the stop, so that the checks further down open a new connection to the
        // server that is running by then.
        m_engine->closeChecker();

        QVERIFY(pgCtl(QStringLiteral("stop")));
        // Results are only noted while the server is down. A check failing here would return and
        // leave it stopped for the tests that follow.
        const bool storedWhileDown
            = m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 2, 1000));
        // Copied now, because the lookup on the next line may replace the message.
        const QString downError = m_table->lastError();
        const bool foundWhileDown = bool(m_table->FindScript(QStringLiteral("A")));
        QVERIFY(pgCtl(QStringLiteral("start")));
        QVERIFY(!storedWhileDown);
        QVERIFY(!foundWhileDown);
        QCOMPARE(downError,
            QStringLiteral(
                "The script database \"%1\" could not be opened again: the database server "
                "cannot be reached.")
                .arg(m_database));
        // Version 1 has outlived the stop, and the store tried meanwhile did not land late.
        QCOMPARE(storedVersion(QStringLiteral("A"), 1000), 1);

        QVERIFY2(m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 2, 1000)),
            qPrintable(m_table->lastError()));
        QCOMPARE(storedVersion(QStringLiteral("A"), 1000), 2);

        // Restarted between two stores: the next store reconnects by itself.
        m_engine->closeChecker();
        QVERIFY(pgCtl(QStringLiteral("restart")));
        QVERIFY2(m_table->StoreScript(testpayload::recordText(QStringLiteral("A"), 3, 1000)),
            qPrintable(m_table->lastError()));
        QCOMPARE(storedVersion(QStringLiteral("A"), 1000), 3);
    }
};

// Makes a main() with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_ScriptLive)
#include "tst_scriptlive.moc"

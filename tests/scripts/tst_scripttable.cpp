#include "codepage.h"
#include "peerprocess.h"
#include "scripttable.h"
#include "storedtext.h"
#include "testengine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

const QChar Nul(0);

// A record as a second connection sees it: "name | text:source | blob:hex-of-data", with
// "null" for a field without a value.
QString describeRow(const QSqlQuery &q)
{
    const QVariant source = q.value(1), data = q.value(2);
    return q.value(0).toString() + QLatin1String(" | ")
        + (source.isNull() ? QStringLiteral("null") : QLatin1String("text:") + source.toString())
        + QLatin1String(" | ")
        + (data.isNull()
                ? QStringLiteral("null")
                : QLatin1String("blob:") + QString::fromLatin1(data.toByteArray().toHex()));
}

QString text(const QByteArray &bytes)
{
    const std::u16string chars
        = codepage::fromAnsi(std::string_view(bytes.constData(), size_t(bytes.size())));
    return QString::fromUtf16(chars.data(), qsizetype(chars.size()));
}

// Adds one row per engine for each case the caller adds: "engine: case".
template <typename Rows> void perEngine(Rows addRows)
{
    for (const QString &engine : TestEngine::names())
        addRows([engine](const char *tag) -> QTestData & {
            return QTest::newRow(qPrintable(engine + QLatin1String(": ") + QLatin1String(tag)))
                << engine;
        });
}

} // namespace

class tst_ScriptTable : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestEngine> m_engine;
    QString m_database; // as ScriptTable::open takes it
    QString m_path; // the SQLite file, for the tests of files
    std::unique_ptr<ScriptTable> m_table;

    // Picks the engine of the current row and prepares an empty place on it.
    bool useEngine()
    {
        QFETCH(QString, engine);
        m_engine = std::make_unique<TestEngine>(engine);
        [&] { REQUIRE_ENGINE(*m_engine); }();
        if (QTest::currentTestFailed() || !m_engine->unavailable().isEmpty())
            return false;
        m_database = m_engine->prepare(m_dir->path());
        // A server that refuses the login would leave every test below without a table.
        if (m_engine->kind() == TestEngine::PostgreSQL && !checker().isOpen()) {
            [&] {
                QFAIL(qPrintable(QStringLiteral("PostgreSQL (TERVALE_TEST_PG_URL): ")
                    + checker().lastError().text()));
            }();
            return false;
        }
        return true;
    }

    QSqlDatabase checker()
    {
        if (!m_engine) {
            m_engine = std::make_unique<TestEngine>(QStringLiteral("sqlite"));
            m_engine->prepare(m_dir->path());
        }
        return m_engine->checker();
    }

    QStringList rows()
    {
        QSqlQuery q(checker());
        if (!q.exec(QStringLiteral("SELECT Name, Source, Data FROM Scripts ORDER BY Name")))
            return { QStringLiteral("error: ") + q.lastError().text() };
        QStringList out;
        while (q.next())
            out << describeRow(q);
        return out;
    }

    void insertRow(const QString &name, const QVariant &source, const QByteArray &data)
    {
        QSqlQuery q(checker());
        QVERIFY(
            q.prepare(QStringLiteral("INSERT INTO Scripts (Name, Source, Data) VALUES (?, ?, ?)")));
        q.addBindValue(name);
        q.addBindValue(source);
        q.addBindValue(data);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    void openTable()
    {
        QString error;
        m_table = ScriptTable::open(m_database, &error);
        QVERIFY2(m_table, qPrintable(error));
    }

    void engineColumn() { QTest::addColumn<QString>("engine"); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = QDir(m_dir->path()).filePath(QStringLiteral("scripts.db"));
        m_database = m_path;
    }

    void cleanup()
    {
        m_table.reset();
        if (m_engine)
            m_engine->closeChecker();
        m_engine.reset();
        QDir::setCurrent(QDir::tempPath());
        m_dir.reset();
    }

    void defaultDatabaseIsCreatedInWal()
    {
        QDir::setCurrent(m_dir->path());
        QVERIFY(!QFile::exists(QStringLiteral("server.db")));
        QString error;
        m_table = ScriptTable::open(ScriptTable::defaultDatabase(), &error);
        QVERIFY2(m_table, qPrintable(error));
        m_path = QDir(m_dir->path()).absoluteFilePath(QStringLiteral("server.db"));
        QVERIFY(QFile::exists(m_path));
        {
            QSqlDatabase db
                = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wal"));
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("wal"));
    }

    void createsTableAndIndex_data()
    {
        engineColumn();
        perEngine([](auto row) { row("empty database"); });
    }

    void createsTableAndIndex()
    {
        if (!useEngine())
            return;
        openTable();
        QSqlQuery q(checker());
        QStringList schema;
        if (m_engine->kind() == TestEngine::PostgreSQL) {
            QVERIFY(q.exec(
                QStringLiteral("SELECT column_name || ' ' || data_type || ' ' || is_nullable FROM "
                               "information_schema.columns WHERE table_name = 'scripts' ORDER BY "
                               "ordinal_position")));
            while (q.next())
                schema << q.value(0).toString();
            QVERIFY(q.exec(
                QStringLiteral("SELECT indexdef FROM pg_indexes WHERE tablename = 'scripts'")));
            while (q.next())
                schema << q.value(0).toString();
            QCOMPARE(schema,
                QStringList({ QStringLiteral("name text NO"), QStringLiteral("source text YES"),
                    QStringLiteral("data bytea YES"),
                    QStringLiteral("CREATE UNIQUE INDEX scriptsbyname ON "
                                   "public.scripts USING btree (name)") }));
        } else {
            QVERIFY(
                q.exec(QStringLiteral("SELECT sql FROM sqlite_master ORDER BY type DESC, name")));
            while (q.next())
                schema << q.value(0).toString();
            QCOMPARE(schema,
                QStringList(
                    { QStringLiteral(
                          "CREATE TABLE Scripts (Name TEXT NOT NULL, Source TEXT, Data BLOB)"),
                        QStringLiteral("CREATE UNIQUE INDEX ScriptsByName ON Scripts (Name)") }));
        }
    }

    void existingTableIsUsedUnaltered()
    {
        {
            QSqlQuery q(checker());
            QVERIFY(q.exec(QStringLiteral(
                "CREATE TABLE scripts (Data BLOB, Extra INT, Name TEXT, Source TEXT)")));
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("delete"));
        }
        openTable();
        QVERIFY(m_table->StoreScript(
            QStringLiteral("A") + Nul + QStringLiteral("src") + Nul + QStringLiteral("d")));
        QSqlQuery q(checker());
        QVERIFY(
            q.exec(QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master")) && q.next());
        QCOMPARE(q.value(0).toString(),
            QStringLiteral("CREATE TABLE scripts (Data BLOB, Extra INT, Name TEXT, Source TEXT)"));
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(
            q.value(0).toString(), QStringLiteral("delete")); // the game server's choice stands
        QCOMPARE(rows(), QStringList { QStringLiteral("A | text:src | blob:64") });
    }

    // The game server's own table, made by the test's second connection.
    void createTable(const QString &columns)
    {
        QSqlQuery q(checker());
        QVERIFY2(q.exec(QStringLiteral("CREATE TABLE Scripts (%1)").arg(columns)),
            qPrintable(q.lastError().text()));
    }

    QString binaryType() const
    {
        return m_engine->kind() == TestEngine::PostgreSQL ? QStringLiteral("BYTEA")
                                                          : QStringLiteral("BLOB");
    }

    void withoutTheUniqueIndex_data()
    {
        engineColumn();
        QTest::addColumn<bool>("store"); // else delete
        perEngine([](auto row) {
            row("a store changes one of the two") << true;
            row("a delete removes one of the two") << false;
        });
    }

    // A table without the index on Name may hold a name twice: the tool changes or deletes
    // only the one record its seek found.
    void withoutTheUniqueIndex()
    {
        QFETCH(bool, store);
        if (!useEngine())
            return;
        createTable(QStringLiteral("Name TEXT NOT NULL, Source TEXT, Data %1").arg(binaryType()));
        openTable();
        insertRow(QStringLiteral("A"), QStringLiteral("first"), QByteArray("1"));
        insertRow(QStringLiteral("A"), QStringLiteral("second"), QByteArray("2"));
        insertRow(QStringLiteral("B"), QStringLiteral("other"), QByteArray("3"));
        const std::optional<ScriptLookup> found = m_table->FindScript(QStringLiteral("A"));
        QVERIFY(found && found->found);
        const QString seen = found->source; // the record a seek finds
        const QString kept
            = seen == QLatin1String("first") ? QStringLiteral("second") : QStringLiteral("first");
        QVERIFY2(m_table->StoreScript(QStringLiteral("A") + Nul
                     + (store ? QStringLiteral("new") + Nul + QStringLiteral("n") : QString(Nul))),
            qPrintable(m_table->lastError()));
        QStringList got = rows();
        std::sort(got.begin(), got.end());
        QStringList expected { QStringLiteral("B | text:other | blob:33"),
            QStringLiteral("A | text:%1 | blob:%2")
                .arg(kept,
                    kept == QLatin1String("first") ? QStringLiteral("31") : QStringLiteral("32")) };
        if (store)
            expected << QStringLiteral("A | text:new | blob:6e");
        std::sort(expected.begin(), expected.end());
        QCOMPARE(got, expected);
    }

    void columnsThatCannotHoldIt_data()
    {
        engineColumn();
        QTest::addColumn<QString>("sqliteColumns");
        QTest::addColumn<QString>("postgresqlColumns");
        QTest::addColumn<QString>("message"); // after "... is not a script database: "
        const QString text = QStringLiteral("Name TEXT NOT NULL, Source TEXT, Data BLOB");
        perEngine([&](auto row) {
            row("Name as bytes")
                << QStringLiteral("Name BLOB NOT NULL, Source TEXT, Data BLOB")
                << QStringLiteral("Name BYTEA NOT NULL, Source TEXT, Data BYTEA")
                << QStringLiteral("its column Name is of type %1, which cannot hold the script's "
                                  "name; it needs a text type (%2).");
            row("Name as a number")
                << QStringLiteral("Name INTEGER NOT NULL, Source TEXT, Data BLOB")
                << QStringLiteral("Name INTEGER NOT NULL, Source TEXT, Data BYTEA")
                << QStringLiteral("its column Name is of type %1, which cannot hold the script's "
                                  "name; it needs a text type (%2).");
            row("Source as a number")
                << QStringLiteral("Name TEXT NOT NULL, Source NUMERIC, Data BLOB")
                << QStringLiteral("Name TEXT NOT NULL, Source NUMERIC, Data BYTEA")
                << QStringLiteral("its column Source is of type %1, which cannot hold the "
                                  "script's source; it needs a text type (%2).");
            row("Data as text on PostgreSQL")
                << QString() // SQLite keeps bytes in a TEXT column
                << QStringLiteral("Name TEXT NOT NULL, Source TEXT, Data TEXT")
                << QStringLiteral("its column Data is of type %1, which cannot hold the compiled "
                                  "bytes; it needs a binary type (%2).");
        });
        Q_UNUSED(text);
    }

    // An existing table whose columns cannot hold what the tool stores is refused when it
    // is opened, naming the column and the type it needs; the table is left as it is.
    void columnsThatCannotHoldIt()
    {
        QFETCH(QString, sqliteColumns);
        QFETCH(QString, postgresqlColumns);
        QFETCH(QString, message);
        if (!useEngine())
            return;
        const bool pg = m_engine->kind() == TestEngine::PostgreSQL;
        const QString columns = pg ? postgresqlColumns : sqliteColumns;
        if (columns.isEmpty())
            return; // the row is for the other engine
        createTable(columns);
        insertRow(QStringLiteral("1"), QStringLiteral("1"), QByteArray("1"));
        const QStringList before = rows();
        QString error;
        QVERIFY(!ScriptTable::open(m_database, &error));
        // The column's type as the engine names it, and the type the tool would make.
        const QString column = message.section(QLatin1Char(' '), 2, 2);
        const QString declared = columns.section(column + QLatin1Char(' '), 1)
                                     .section(QLatin1Char(' '), 0, 0)
                                     .section(QLatin1Char(','), 0, 0);
        const QString needed = column == QLatin1String("Data")
            ? (pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB"))
            : QStringLiteral("TEXT");
        const QString shown = pg
            ? (declared == QLatin1String("BYTEA")          ? QStringLiteral("bytea")
                    : declared == QLatin1String("INTEGER") ? QStringLiteral("integer")
                    : declared == QLatin1String("NUMERIC") ? QStringLiteral("numeric")
                                                           : QStringLiteral("text"))
            : declared;
        QCOMPARE(error,
            QStringLiteral("The database \"%1\" is not a script database: ").arg(m_database)
                + message.arg(shown, needed));
        QCOMPARE(rows(), before);
    }

    void sourceThatIsNotText_data()
    {
        engineColumn();
        QTest::addColumn<QByteArray>("stored"); // the UTF-8 bytes of the stored TEXT
        QTest::addColumn<QString>("source"); // what FindScript gives; null: it must fail
        QTest::addColumn<int>("badByte");
        for (const QString &engine : { QStringLiteral("sqlite"), QStringLiteral("odbc") }) {
            auto row = [&](const char *tag) -> QTestData & {
                return QTest::newRow(qPrintable(engine + QLatin1String(": ") + QLatin1String(tag)))
                    << engine;
            };
            row("a byte that is no UTF-8") << QByteArray("ab\xff\r\ncd") << QString() << 2;
            row("a surrogate written as UTF-8") << QByteArray("SUB \xed\xa0\xbd") << QString() << 4;
            row("a sequence cut at the end") << QByteArray("x\xc3") << QString() << 1;
            row("a lone continuation byte") << QByteArray("\x80") << QString() << 0;
            row("valid, with the two non-characters")
                << QByteArray("\xef\xbf\xbf\xef\xbf\xbe \xc3\xa9")
                << QString::fromUtf16(u"\uFFFF\uFFFE \u00E9") << -1;
            row("valid, U+FFFD itself")
                << QByteArray("\xef\xbf\xbd") << QString(QChar(0xFFFD)) << -1;
        }
    }

    // A stored source that is not UTF-8 (an older tool's Windows-1252 in a text column) is read
    // as the code page, one character per byte, told as such, and stored back as UTF-8.
    void sourceThatIsNotText()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, source);
        QFETCH(int, badByte);
        if (!useEngine())
            return;
        openTable();
        {
            QSqlQuery q(checker());
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO Scripts (Name, Source, Data) VALUES "
                                             "('BAD', CAST(? AS TEXT), X'01')")));
            q.addBindValue(stored);
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        const QStringList before = rows();
        const std::optional<ScriptLookup> lookup = m_table->FindScript(QStringLiteral("BAD"));
        QVERIFY2(lookup, qPrintable(m_table->lastError()));
        QVERIFY(lookup->found);
        QCOMPARE(lookup->sourceReadAsCodePage, badByte >= 0);
        const QString expected = badByte < 0 ? source : bytesAsCharacters(stored);
        QCOMPARE(lookup->source, expected);
        QCOMPARE(lookup->source.size(), badByte < 0 ? source.size() : stored.size());
        const std::optional<StoredScript> record = m_table->ReadScript(QStringLiteral("BAD"));
        QVERIFY(record && record->source);
        QCOMPARE(*record->source, expected);
        QCOMPARE(record->sourceReadAsCodePage, badByte >= 0);
        const std::optional<std::vector<ScriptEntry>> listed = m_table->ListScripts();
        QVERIFY(listed && listed->size() == 1);
        QCOMPARE(listed->front().sourceLength, expected.size());
        QCOMPARE(rows(), before); // reading changed nothing

        // Stored back as every source is: its UTF-8, read back as what was shown.
        QVERIFY2(m_table->StoreScript(QStringLiteral("BAD") + Nul + expected + Nul + QChar(1)),
            qPrintable(m_table->lastError()));
        QSqlQuery q(checker());
        QVERIFY(q.exec(QStringLiteral("SELECT CAST(Source AS BLOB) FROM Scripts")) && q.next());
        QCOMPARE(q.value(0).toByteArray(), expected.toUtf8());
        q.finish();
        const std::optional<ScriptLookup> again = m_table->FindScript(QStringLiteral("BAD"));
        QVERIFY(again && !again->sourceReadAsCodePage);
        QCOMPARE(again->source, expected);
    }

    void refusedByTheDatabase_data()
    {
        engineColumn();
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("existing");
        perEngine([](auto row) {
            row("a trigger, a new record") << QStringLiteral("trigger") << false;
            row("a trigger, a record that is there") << QStringLiteral("trigger") << true;
            row("another unique index") << QStringLiteral("unique") << false;
        });
    }

    // A trigger or constraint of the game server's database that refuses a store is
    // reported with the engine's own reason, not as a store of the same name at the same
    // moment.
    void refusedByTheDatabase()
    {
        QFETCH(QString, refusal);
        QFETCH(bool, existing);
        if (!useEngine())
            return;
        openTable();
        const QString source
            = refusal == QLatin1String("unique") ? QStringLiteral("dup") : QStringLiteral("x");
        if (existing)
            insertRow(QStringLiteral("BAD"), QStringLiteral("old"), QByteArray("o"));
        if (refusal == QLatin1String("unique")) {
            insertRow(QStringLiteral("OTHER"), source, QByteArray("o"));
            QSqlQuery q(checker());
            QVERIFY(q.exec(QStringLiteral("CREATE UNIQUE INDEX OneSource ON Scripts (Source)")));
        } else {
            refuseName(QStringLiteral("BAD"));
            if (m_engine->kind() != TestEngine::PostgreSQL) {
                QSqlQuery q(checker());
                QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER refuseChange BEFORE UPDATE ON "
                                              "Scripts WHEN NEW.Name = 'BAD' BEGIN SELECT "
                                              "RAISE(ABORT, 'refused by the server'); END")));
            }
        }
        const QStringList before = rows();
        QVERIFY(!m_table->StoreScript(
            QStringLiteral("BAD") + Nul + source + Nul + QStringLiteral("b")));
        const QString error = m_table->lastError();
        QVERIFY2(error.contains(QStringLiteral(" could not be written: "))
                && !error.contains(QStringLiteral("another program"))
                && error.contains(refusal == QLatin1String("unique") ? QStringLiteral("unique")
                                                                     : QStringLiteral("refused "
                                                                                      "by the "
                                                                                      "server"),
                    Qt::CaseInsensitive),
            qPrintable(error));
        QCOMPARE(rows(), before);
    }

    // A record of the name stored by another program between the seek and the insert.
    void storedAtTheSameMoment_data()
    {
        engineColumn();
        perEngine([](auto row) { row("an insert after a seek that found nothing"); });
    }

    void storedAtTheSameMoment()
    {
        if (!useEngine())
            return;
        openTable();
        if (m_engine->kind() == TestEngine::ODBC)
            return; // the driver's text is all there is (see the parts' table)
        // The other program's record appears as the tool inserts: a trigger adds it first.
        QSqlQuery q(checker());
        if (m_engine->kind() == TestEngine::PostgreSQL) {
            QVERIFY2(q.exec(QStringLiteral(
                         "CREATE OR REPLACE FUNCTION tervale_first() RETURNS trigger AS $$ BEGIN "
                         "IF NEW.source <> 'theirs' THEN INSERT INTO Scripts VALUES (NEW.name, "
                         "'theirs', ''); END IF; RETURN NEW; END $$ LANGUAGE plpgsql")),
                qPrintable(q.lastError().text()));
            QVERIFY(q.exec(QStringLiteral("CREATE TRIGGER first BEFORE INSERT ON Scripts FOR "
                                          "EACH ROW EXECUTE FUNCTION tervale_first()")));
        } else {
            QVERIFY(q.exec(QStringLiteral(
                "CREATE TRIGGER first BEFORE INSERT ON Scripts WHEN NEW.Source <> 'theirs' BEGIN "
                "INSERT INTO Scripts VALUES (NEW.Name, 'theirs', X''); END")));
        }
        QVERIFY(!m_table->StoreScript(
            QStringLiteral("RACE") + Nul + QStringLiteral("mine") + Nul + QStringLiteral("m")));
        QVERIFY2(m_table->lastError().endsWith(
                     QStringLiteral("could not be written: another program stored a script of "
                                    "the same name at the same moment; try again.")),
            qPrintable(m_table->lastError()));
    }

    // Two programs open a new database at the same moment: the one that finds no table and
    // then meets the other's creation uses that table.
    void tableMadeByAnotherMeanwhile_data()
    {
        engineColumn();
        perEngine([](auto row) { row("created between the look and the creation"); });
    }

    void tableMadeByAnotherMeanwhile()
    {
        if (!useEngine())
            return;
        if (m_engine->kind() == TestEngine::ODBC)
            return; // the driver's text tells no conflict apart
        // The other program's creation is not yet committed while the peer looks, and is
        // committed while the peer waits to create the table itself.
        QSqlQuery q(checker());
        const bool sqlite = m_engine->kind() == TestEngine::SQLite;
        if (sqlite) // the file made as the tool makes it
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        QVERIFY(q.exec(sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN")));
        QVERIFY2(
            q.exec(QStringLiteral("CREATE TABLE Scripts (Name TEXT NOT NULL, Source TEXT, "
                                  "Data %1)")
                       .arg(m_engine->kind() == TestEngine::PostgreSQL ? QStringLiteral("BYTEA")
                                                                       : QStringLiteral("BLOB"))),
            qPrintable(q.lastError().text()));
        QVERIFY(q.exec(QStringLiteral("CREATE UNIQUE INDEX ScriptsByName ON Scripts (Name)")));
        QProcess peer;
        peer.start(peerprocess::program(),
            { QStringLiteral("serve"), m_database, QStringLiteral("30000") });
        QVERIFY(peer.waitForStarted());
        QTest::qWait(1500); // a peer slower than this finds the table made, as before
        QVERIFY2(q.exec(QStringLiteral("COMMIT")), qPrintable(q.lastError().text()));
        while (!peer.canReadLine() && peer.waitForReadyRead(30000)) { }
        QCOMPARE(QString::fromUtf8(peer.readLine()).trimmed(), QStringLiteral("opened"));
        QCOMPARE(peerprocess::ask(peer, QStringLiteral("store T1 1 10")), QStringLiteral("ok"));
        peer.closeWriteChannel();
        QVERIFY(peer.waitForFinished());
        QCOMPARE(rows().size(), 1);
    }

    void dataAsText_data()
    {
        engineColumn();
        QTest::addColumn<bool>("cut"); // a trigger keeps only the first three bytes
        QTest::addColumn<bool>("existing");
        for (const QString &engine : { QStringLiteral("sqlite"), QStringLiteral("odbc") }) {
            auto row = [&](const char *tag) -> QTestData & {
                return QTest::newRow(qPrintable(engine + QLatin1String(": ") + QLatin1String(tag)))
                    << engine;
            };
            row("every byte and a trailing NUL, added") << false << false;
            row("every byte and a trailing NUL, replaced") << false << true;
            row("cut by the engine, added") << true << false;
            row("cut by the engine, replaced") << true << true;
        }
    }

    // A table made by an older game server, whose Data is declared TEXT: each store reads the
    // bytes back inside its transaction, keeps them when they are whole, and refuses the store
    // (the record as it was) when the engine did not keep them.
    void dataAsText()
    {
        QFETCH(bool, cut);
        QFETCH(bool, existing);
        if (!useEngine())
            return;
        createTable(QStringLiteral("Name TEXT NOT NULL, Source TEXT, Data TEXT"));
        {
            QSqlQuery q(checker());
            QVERIFY(q.exec(QStringLiteral("CREATE UNIQUE INDEX ScriptsByName ON Scripts (Name)")));
            if (cut) {
                for (const char *event : { "INSERT", "UPDATE OF Data" })
                    QVERIFY2(q.exec(QStringLiteral("CREATE TRIGGER cut%1 AFTER %2 ON Scripts "
                                                   "WHEN length(NEW.Data) > 3 BEGIN UPDATE "
                                                   "Scripts SET Data = substr(NEW.Data, 1, 3) "
                                                   "WHERE rowid = NEW.rowid; END")
                                        .arg(event[0] == 'I' ? "Insert" : "Update")
                                        .arg(QLatin1String(event))),
                        qPrintable(q.lastError().text()));
            }
        }
        if (existing)
            insertRow(QStringLiteral("A"), QStringLiteral("old"), QByteArray("\x01\x02"));
        openTable();
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        all.append('\0');
        const QStringList before = rows();
        const bool stored = m_table->StoreScript(
            QStringLiteral("A") + Nul + QStringLiteral("src") + Nul + text(all));
        if (!cut) {
            QVERIFY2(stored, qPrintable(m_table->lastError()));
            QCOMPARE(rows(),
                QStringList {
                    QStringLiteral("A | text:src | blob:") + QString::fromLatin1(all.toHex()) });
            const std::optional<StoredScript> record = m_table->ReadScript(QStringLiteral("A"));
            QVERIFY2(record, qPrintable(m_table->lastError()));
            QCOMPARE(record->data, all);
            return;
        }
        QVERIFY(!stored);
        QCOMPARE(m_table->lastError(),
            QStringLiteral("The script database \"%1\" could not be written: its column Data "
                           "did not keep the compiled bytes (the first byte that did not survive "
                           "is at offset 3 of 257); the table's Data column should be a binary "
                           "column (BLOB). The record is left as it was.")
                .arg(m_database));
        QCOMPARE(rows(), before);
        // What the engine keeps whole is stored.
        QVERIFY2(m_table->StoreScript(
                     QStringLiteral("A") + Nul + QStringLiteral("s") + Nul + QStringLiteral("ab")),
            qPrintable(m_table->lastError()));
        QCOMPARE(rows(), QStringList { QStringLiteral("A | text:s | blob:6162") });
    }

    void storeScript_data()
    {
        engineColumn();
        QTest::addColumn<QString>("recordText");
        QTest::addColumn<QStringList>("expected");
        const QString a = QStringLiteral("A | text:old | blob:0102");
        const QString z = QStringLiteral("Z | text:zed | blob:");
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        perEngine([&](auto row) {
            row("add") << (QStringLiteral("JOINGAME") + Nul + QStringLiteral("SUB Main\r\nEND SUB")
                + Nul + QStringLiteral("xy"))
                       << QStringList { a,
                              QStringLiteral("JOINGAME | text:SUB Main\r\nEND SUB | blob:7879"),
                              z };
            row("replace keeps the name")
                << (QStringLiteral("A") + Nul + QStringLiteral("new") + Nul + QStringLiteral("n"))
                << QStringList { QStringLiteral("A | text:new | blob:6e"), z };
            row("delete") << (QStringLiteral("A") + Nul + Nul) << QStringList { z };
            row("delete of an absent name")
                << (QStringLiteral("B") + Nul + Nul) << QStringList { a, z };
            row("shorter than three") << (QStringLiteral("A") + Nul) << QStringList { a, z };
            row("no NUL") << QStringLiteral("Abcdef") << QStringList { a, z };
            row("empty name") << (QString(Nul) + QStringLiteral("src") + Nul + QStringLiteral("d"))
                              << QStringList { a, z };
            row("NUL NUL") << (QString(Nul) + Nul) << QStringList { a, z };
            row("no second NUL") << (QStringLiteral("A") + Nul + QStringLiteral("source"))
                                 << QStringList { a, z };
            row("empty source, data") << (QStringLiteral("A") + Nul + Nul + QStringLiteral("d"))
                                      << QStringList { QStringLiteral("A | text: | blob:64"), z };
            row("source, empty data is an empty blob")
                << (QStringLiteral("NB") + Nul + QStringLiteral("s") + Nul)
                << QStringList { a, QStringLiteral("NB | text:s | blob:"), z };
            row("NULs in data kept") << (QStringLiteral("A") + Nul + QStringLiteral("s") + Nul + Nul
                + Nul + QStringLiteral("x")
                + Nul) << QStringList { QStringLiteral("A | text:s | blob:00007800"), z };
            row("every byte value")
                << (QStringLiteral("A") + Nul + QStringLiteral("s") + Nul + text(all))
                << QStringList {
                       QStringLiteral("A | text:s | blob:") + QString::fromLatin1(all.toHex()), z
                   };
            row("case matters") << (QStringLiteral("a") + Nul + QStringLiteral("lower") + Nul)
                                << QStringList { a, z, QStringLiteral("a | text:lower | blob:") };
        });
    }

    void storeScript()
    {
        QFETCH(QString, recordText);
        QFETCH(QStringList, expected);
        if (!useEngine())
            return;
        openTable();
        insertRow(QStringLiteral("A"), QStringLiteral("old"), QByteArray("\x01\x02"));
        insertRow(QStringLiteral("Z"), QStringLiteral("zed"), QByteArray(""));
        QVERIFY2(m_table->StoreScript(recordText), qPrintable(m_table->lastError()));
        QVERIFY(m_table->lastError().isEmpty());
        QStringList got = rows();
        if (m_engine->kind()
            == TestEngine::PostgreSQL) // its text order is the locale's, not binary
            std::sort(got.begin(), got.end());
        QCOMPARE(got, expected);
        if (m_engine->kind() != TestEngine::PostgreSQL) {
            QSqlQuery q(checker());
            QVERIFY(
                q.exec(QStringLiteral("SELECT count(*) FROM Scripts WHERE typeof(Data) <> 'blob' "
                                      "OR typeof(Source) <> 'text'"))
                && q.next());
            QCOMPARE(q.value(0).toInt(), 0);
        }
    }

    // The record as its three parts: the bytes bound as they are, a Null source kept Null.
    void store_data()
    {
        engineColumn();
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("source");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("expected");
        const QString a = QStringLiteral("A | text:old | blob:0102");
        const QString z = QStringLiteral("Z | text:zed | blob:");
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        const std::optional<QString> null;
        perEngine([&](auto row) {
            row("every byte value")
                << QStringLiteral("A") << std::optional(QStringLiteral("s")) << all
                << QStringList {
                       QStringLiteral("A | text:s | blob:") + QString::fromLatin1(all.toHex()), z
                   };
            row("no bytes are an empty blob")
                << QStringLiteral("NB") << std::optional(QStringLiteral("s")) << QByteArray()
                << QStringList { a, QStringLiteral("NB | text:s | blob:"), z };
            row("a Null source beside bytes")
                << QStringLiteral("A") << null << QByteArray("\0x", 2)
                << QStringList { QStringLiteral("A | null | blob:0078"), z };
            // A record of its own (the game server may write one): only Ok's empty source
            // without bytes deletes.
            row("a Null source without bytes is stored")
                << QStringLiteral("A") << null << QByteArray()
                << QStringList { QStringLiteral("A | null | blob:"), z };
            row("an empty source without bytes deletes")
                << QStringLiteral("A") << std::optional(QString()) << QByteArray()
                << QStringList { z };
            row("an empty name touches nothing") << QString() << std::optional(QStringLiteral("s"))
                                                 << QByteArray("d") << QStringList { a, z };
        });
    }

    void store()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, source);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, expected);
        if (!useEngine())
            return;
        openTable();
        insertRow(QStringLiteral("A"), QStringLiteral("old"), QByteArray("\x01\x02"));
        insertRow(QStringLiteral("Z"), QStringLiteral("zed"), QByteArray(""));
        QVERIFY2(m_table->StoreText(name, source, data, {}) == StoreOutcome::Stored,
            qPrintable(m_table->lastError()));
        QStringList got = rows();
        if (m_engine->kind() == TestEngine::PostgreSQL) // its text order is the locale's
            std::sort(got.begin(), got.end());
        QCOMPARE(got, expected);
        const std::optional<StoredScript> read = m_table->ReadScript(name);
        QVERIFY(read);
        if (read->found) {
            QCOMPARE(read->source.has_value(), source.has_value());
            if (source)
                QCOMPARE(QString::fromUtf8(*read->source), *source);
            QCOMPARE(read->data, data);
        }
    }

    // A record text's data is one character per byte: a character that stands for none is
    // refused, and nothing else is stored in its place.
    void recordTextDataWithoutItsByte_data()
    {
        engineColumn();
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
    }

    void recordTextDataWithoutItsByte()
    {
        if (!useEngine())
            return;
        openTable();
        insertRow(QStringLiteral("A"), QStringLiteral("old"), QByteArray("\x01\x02"));
        QVERIFY(!m_table->StoreScript(QStringLiteral("A") + Nul + QStringLiteral("new") + Nul
            + QStringLiteral("ab") + QChar(0x4E2D)));
        QVERIFY2(m_table->lastError().endsWith(
                     QStringLiteral("could not be written: character 2 of the compiled bytes "
                                    "stands for no byte.")),
            qPrintable(m_table->lastError()));
        QCOMPARE(rows(), QStringList { QStringLiteral("A | text:old | blob:0102") });
    }

    // However a source reaches SQLite, it is stored as the same TEXT bytes as a QString bound
    // the usual way (UTF-16), whether the record is added or changed, in a database that keeps
    // its text in UTF-8 or in UTF-16.
    void sourceStoredAsBoundText_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("source");
        const QChar high(0xD83D), low(0xDE00);
        QString large(300000, QLatin1Char('x'));
        large += QChar(0xE9);
        const QList<std::pair<const char *, QString>> sources = {
            { "ASCII", QStringLiteral("SUB Main\r\n\tSay \"Hi\"\r\nEND SUB") },
            { "accents and signs", QString::fromUtf16(u"caf\u00E9 \u20AC \u4E2D\uFFFF\uFFFE") },
            { "surrogate pair", QStringLiteral("x") + high + low + QStringLiteral("y") },
            { "lone high surrogate", QStringLiteral("x") + high + QStringLiteral("yz") },
            { "lone low surrogate", QStringLiteral("x") + low + QStringLiteral("y") },
            { "high surrogate last", QStringLiteral("abcdefghij") + high },
            { "low before high", QString(low) + high + QStringLiteral("ab") },
            { "large", large },
            { "large, lone surrogate at the end", large + low },
        };
        for (const QString &encoding : { QStringLiteral("UTF-8"), QStringLiteral("UTF-16le") }) {
            for (const auto &[tag, source] : sources)
                QTest::newRow(qPrintable(encoding + QLatin1String(": ") + QLatin1String(tag)))
                    << encoding << source;
        }
    }

    void sourceStoredAsBoundText()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, source);
        {
            QSqlQuery q(checker());
            QVERIFY(q.exec(QStringLiteral("PRAGMA encoding = '%1'").arg(encoding)));
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE Reference (Source TEXT)")));
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO Reference VALUES (?)")));
            q.addBindValue(source);
            QVERIFY(q.exec());
        }
        openTable();
        auto stored = [this] {
            QSqlQuery q(checker());
            if (!q.exec(QStringLiteral("SELECT typeof(Source), hex(Source) FROM Scripts "
                                       "WHERE Name = 'A'"))
                || !q.next())
                return QStringLiteral("error: ") + q.lastError().text();
            return q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
        };
        QSqlQuery q(checker());
        QVERIFY(q.exec(QStringLiteral("SELECT typeof(Source) || ' ' || hex(Source) FROM Reference"))
            && q.next());
        const QString expected = q.value(0).toString();
        q.finish();
        QVERIFY(expected.startsWith(QLatin1String("text ")));

        if (!source.isValidUtf16()) {
            // A lone surrogate is no character: refused, where SQLite would keep its own text.
            QVERIFY(!m_table->StoreScript(
                QStringLiteral("A") + Nul + source + Nul + QStringLiteral("d")));
            QVERIFY2(m_table->lastError().contains(QLatin1String("lone UTF-16 surrogate")),
                qPrintable(m_table->lastError()));
            QCOMPARE(stored(), QStringLiteral("error: "));
            return;
        }
        QVERIFY(
            m_table->StoreScript(QStringLiteral("A") + Nul + source + Nul + QStringLiteral("d")));
        QCOMPARE(stored(), expected);
        QVERIFY(m_table->StoreScript(QStringLiteral("A") + Nul + QStringLiteral("other") + Nul));
        QVERIFY(
            m_table->StoreScript(QStringLiteral("A") + Nul + source + Nul + QStringLiteral("d")));
        QCOMPARE(stored(), expected);
        // Read back: the source exactly.
        const std::optional<ScriptLookup> lookup = m_table->FindScript(QStringLiteral("A"));
        QVERIFY2(lookup, qPrintable(m_table->lastError()));
        QVERIFY(lookup->found);
        QCOMPARE(lookup->source, source);
    }

    void findScript_data()
    {
        engineColumn();
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("source");
        perEngine([](auto row) {
            row("stored") << QStringLiteral("JOINGAME") << true
                          << QStringLiteral("SUB Main\r\n\tx\rEND SUB\n");
            row("Null source") << QStringLiteral("NULLSRC") << true << QString();
            row("absent") << QStringLiteral("MAPSAY") << false << QString();
            row("other case") << QStringLiteral("joingame") << false << QString();
            row("trailing blank") << QStringLiteral("JOINGAME ") << false << QString();
            row("empty name stored") << QString() << true << QStringLiteral("empty");
        });
    }

    void findScript()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        QFETCH(QString, source);
        if (!useEngine())
            return;
        openTable();
        insertRow(QStringLiteral("JOINGAME"), QStringLiteral("SUB Main\r\n\tx\rEND SUB\n"),
            QByteArray("b"));
        insertRow(
            QStringLiteral("NULLSRC"), QVariant(QMetaType(QMetaType::QString)), QByteArray("b"));
        insertRow(QStringLiteral(""), QStringLiteral("empty"), QByteArray());
        const std::optional<ScriptLookup> lookup = m_table->FindScript(name);
        QVERIFY2(lookup, qPrintable(m_table->lastError()));
        QCOMPARE(lookup->found, found);
        QCOMPARE(lookup->source, source);
    }

    void largeSourceHeldByTheLookupAlone_data()
    {
        engineColumn();
        perEngine([](auto row) { row("2 MB"); });
    }

    // The lookup is the only hold on a source of megabytes: neither the table nor its driver
    // keeps a copy of it for as long as the editor is open.
    void largeSourceHeldByTheLookupAlone()
    {
        QFETCH(QString, engine);
        // SQLite's ODBC driver reads a long column piece by piece in a time that grows with the
        // square of its length: minutes for these 2 MB.
        if (engine == QLatin1String("odbc"))
            QSKIP("SQLite's ODBC driver takes minutes for a source of megabytes");
        if (!useEngine())
            return;
        openTable();
        const QString large = QString(QStringLiteral("PRINT 1\r\n")).repeated(200000);
        insertRow(QStringLiteral("BIG"), large, QByteArray("b"));
        std::optional<ScriptLookup> lookup = m_table->FindScript(QStringLiteral("BIG"));
        QVERIFY2(lookup && lookup->found, qPrintable(m_table->lastError()));
        QCOMPARE(lookup->source, large);
        QVERIFY(lookup->source.isDetached());
        // and the table still finds it
        lookup = m_table->FindScript(QStringLiteral("BIG"));
        QVERIFY2(lookup && lookup->source == large, qPrintable(m_table->lastError()));
    }

    void emptyNameNotStored()
    {
        openTable();
        const std::optional<ScriptLookup> lookup = m_table->FindScript(QString());
        QVERIFY(lookup);
        QVERIFY(!lookup->found);
    }

    void oddNamesRoundTrip_data()
    {
        engineColumn();
        QTest::addColumn<QString>("name");
        perEngine([](auto row) {
            row("blanks") << QStringLiteral("  two  blanks ");
            row("quotes") << QStringLiteral("O'Brien \"the\" `x`");
            row("SQL") << QStringLiteral("x'); DROP TABLE Scripts; --");
            row("wildcards") << QStringLiteral("%_*?[a-z]\\");
            row("long") << QString(2000, QLatin1Char('n'));
            row("non-Latin") << QStringLiteral("Ωμέγα 名前 Ж 🎮");
        });
    }

    void oddNamesRoundTrip()
    {
        QFETCH(QString, name);
        if (!useEngine())
            return;
        openTable();
        const QString source = QStringLiteral("SUB Main(Player AS LONG)\r\nEND SUB");
        QVERIFY2(m_table->StoreScript(name + Nul + source + Nul + QStringLiteral("bin")),
            qPrintable(m_table->lastError()));
        const std::optional<ScriptLookup> lookup = m_table->FindScript(name);
        QVERIFY(lookup);
        QVERIFY(lookup->found);
        QCOMPARE(lookup->source, source);
        QSqlQuery q(checker());
        QVERIFY(q.exec(QStringLiteral("SELECT Name FROM Scripts")) && q.next());
        QCOMPARE(q.value(0).toString(), name);
        QVERIFY(!q.next());
        QVERIFY(m_table->StoreScript(name + Nul + Nul));
        QCOMPARE(rows(), QStringList());
    }

    // A name holding Unicode's noncharacters, which the driver reads back as U+FFFD: stored,
    // found, changed and deleted by the name as given; and a source that begins with U+FEFF,
    // which is a character of it, not a byte-order mark.
    void nonCharacterNames_data()
    {
        engineColumn();
        perEngine([](auto row) { row("U+FFFE U+FFFF"); });
    }

    void nonCharacterNames()
    {
        if (!useEngine())
            return;
        openTable();
        const QString name = QStringLiteral("J") + QChar(0xFFFF) + QChar(0xFFFE);
        // Qt's PostgreSQL driver reads a leading U+FEFF as a byte-order mark and drops it.
        const QString first = m_engine->kind() == TestEngine::PostgreSQL
            ? QStringLiteral("first")
            : QString(QChar(0xFEFF)) + QStringLiteral("first");
        for (const QString &source : { first, QStringLiteral("second") }) {
            QVERIFY2(m_table->StoreScript(name + Nul + source + Nul + QStringLiteral("bin")),
                qPrintable(m_table->lastError()));
            const std::optional<ScriptLookup> lookup = m_table->FindScript(name);
            QVERIFY(lookup && lookup->found);
            QCOMPARE(lookup->source, source);
        }
        QVERIFY2(m_table->StoreScript(name + Nul + Nul), qPrintable(m_table->lastError()));
        const std::optional<ScriptLookup> gone = m_table->FindScript(name);
        QVERIFY(gone && !gone->found);
    }

    // A lone surrogate is no character: a name or source holding one is refused, not stored
    // as whatever the engine makes of it.
    void loneSurrogatesRefused_data()
    {
        engineColumn();
        QTest::addColumn<QString>("recordText");
        perEngine([](auto row) {
            row("in the name") << QStringLiteral("J") + QChar(0xDC00) + Nul + QStringLiteral("x")
                    + Nul;
            row("in the source") << QStringLiteral("J") + Nul + QChar(0xD800) + Nul
                    + QStringLiteral("b");
        });
    }

    void loneSurrogatesRefused()
    {
        QFETCH(QString, recordText);
        if (!useEngine())
            return;
        openTable();
        QVERIFY(!m_table->StoreScript(recordText));
        QVERIFY2(m_table->lastError().contains(QLatin1String("lone UTF-16 surrogate")),
            qPrintable(m_table->lastError()));
        QCOMPARE(rows(), QStringList());
    }

    // A trigger of the game server's database that refuses any store of the name "BAD".
    void refuseName(const QString &name)
    {
        QSqlQuery q(checker());
        if (m_engine->kind() == TestEngine::PostgreSQL) {
            QVERIFY2(q.exec(QStringLiteral(
                         "CREATE OR REPLACE FUNCTION tervale_refuse() RETURNS trigger AS $$ BEGIN "
                         "IF NEW.name = '%1' THEN RAISE EXCEPTION 'refused by the server'; END IF; "
                         "RETURN NEW; END $$ LANGUAGE plpgsql")
                                .arg(name)),
                qPrintable(q.lastError().text()));
            QVERIFY2(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT OR UPDATE ON "
                                           "Scripts FOR EACH ROW EXECUTE FUNCTION "
                                           "tervale_refuse()")),
                qPrintable(q.lastError().text()));
        } else {
            QVERIFY2(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Scripts WHEN "
                                           "NEW.Name = '%1' BEGIN SELECT RAISE(ABORT, 'refused "
                                           "by the server'); END")
                                .arg(name)),
                qPrintable(q.lastError().text()));
        }
    }

    void listScripts_data()
    {
        engineColumn();
        perEngine([](auto row) { row("names in binary order"); });
    }

    void listScripts()
    {
        if (!useEngine())
            return;
        openTable();
        const std::optional<std::vector<ScriptEntry>> none = m_table->ListScripts();
        QVERIFY2(none, qPrintable(m_table->lastError()));
        QVERIFY(none->empty());
        const QString supplementary = QStringLiteral("\U0001F3AE");
        const QString privateUse(QChar(0xE000));
        insertRow(QStringLiteral("b"), QStringLiteral("lower"), QByteArray("\0\0\0", 3));
        insertRow(QStringLiteral("B"), QVariant(QMetaType(QMetaType::QString)), QByteArray());
        insertRow(QStringLiteral("JOINGAME"), QStringLiteral("SUB Main\r\nEND SUB"),
            QByteArray(70000, '\xff'));
        insertRow(privateUse, QStringLiteral("x"), QByteArray("1"));
        insertRow(supplementary, QStringLiteral("\u00e9\u00e9"), QByteArray("12"));
        insertRow(QStringLiteral("B "), QString(), QByteArray("3"));
        const std::optional<std::vector<ScriptEntry>> list = m_table->ListScripts();
        QVERIFY2(list, qPrintable(m_table->lastError()));
        QStringList got;
        for (const ScriptEntry &e : *list)
            got << QStringLiteral("%1 %2 %3").arg(e.name).arg(e.sourceLength).arg(e.dataLength);
        QCOMPARE(got,
            QStringList({ QStringLiteral("B 0 0"), QStringLiteral("B  0 1"),
                QStringLiteral("JOINGAME 17 70000"), QStringLiteral("b 5 3"),
                privateUse + QStringLiteral(" 1 1"), supplementary + QStringLiteral(" 2 2") }));

        QSqlQuery q(checker());
        QVERIFY(q.exec(QStringLiteral("DROP TABLE Scripts")));
        QVERIFY(!m_table->ListScripts());
        QVERIFY2(m_table->lastError().contains(QStringLiteral(" could not be read: ")),
            qPrintable(m_table->lastError()));
    }

    void readScript_data()
    {
        engineColumn();
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QVariant>("source");
        QTest::addColumn<QByteArray>("data");
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        all.append('\0');
        perEngine([&](auto row) {
            row("every byte value and a trailing NUL")
                << QStringLiteral("ALL") << true << QVariant(QStringLiteral("SUB Main\r\n")) << all;
            row("Null source") << QStringLiteral("NULLSRC") << true << QVariant() << QByteArray();
            row("absent") << QStringLiteral("all") << false << QVariant() << QByteArray();
        });
    }

    void readScript()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        QFETCH(QVariant, source);
        QFETCH(QByteArray, data);
        if (!useEngine())
            return;
        openTable();
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        all.append('\0');
        // One through the tool, as Ok stores it; one as the game server wrote it.
        QVERIFY(m_table->StoreScript(
            QStringLiteral("ALL") + Nul + QStringLiteral("SUB Main\r\n") + Nul + text(all)));
        insertRow(
            QStringLiteral("NULLSRC"), QVariant(QMetaType(QMetaType::QString)), QByteArray(""));
        const std::optional<StoredScript> record = m_table->ReadScript(name);
        QVERIFY2(record, qPrintable(m_table->lastError()));
        QCOMPARE(record->found, found);
        QCOMPARE(record->name, found ? name : QString());
        QCOMPARE(record->source.has_value(), !source.isNull());
        if (record->source)
            QCOMPARE(*record->source, source.toString());
        QCOMPARE(record->data, data);
    }

    void batch_data()
    {
        engineColumn();
        QTest::addColumn<bool>("failInside");
        QTest::addColumn<bool>("commit");
        perEngine([](auto row) {
            row("committed") << false << true;
            row("rolled back") << false << false;
            row("a store inside fails") << true << true;
        });
    }

    // Stores between BeginBatch and CommitBatch land together or not at all.
    void batch()
    {
        QFETCH(bool, failInside);
        QFETCH(bool, commit);
        if (!useEngine())
            return;
        openTable();
        insertRow(QStringLiteral("A"), QStringLiteral("old"), QByteArray("\x01\x02"));
        insertRow(QStringLiteral("Z"), QStringLiteral("zed"), QByteArray(""));
        refuseName(QStringLiteral("BAD"));
        const QStringList before = rows();

        QVERIFY2(m_table->BeginBatch(), qPrintable(m_table->lastError()));
        QVERIFY(!m_table->BeginBatch()); // one at a time
        QVERIFY(m_table->StoreScript(
            QStringLiteral("A") + Nul + QStringLiteral("new") + Nul + QStringLiteral("n")));
        QVERIFY(m_table->StoreScript(QStringLiteral("Z") + Nul + Nul));
        QVERIFY(m_table->StoreScript(
            QStringLiteral("N") + Nul + QStringLiteral("added") + Nul + QStringLiteral("a")));
        QCOMPARE(rows(), before); // nothing is seen before the commit
        if (failInside) {
            QVERIFY(!m_table->StoreScript(
                QStringLiteral("BAD") + Nul + QStringLiteral("x") + Nul + QStringLiteral("b")));
            QVERIFY(!m_table->lastError().isEmpty());
            QCOMPARE(rows(), before);
            // The rest of the batch fails, whatever it does, and so does its commit.
            QVERIFY(!m_table->StoreScript(
                QStringLiteral("M") + Nul + QStringLiteral("more") + Nul + QStringLiteral("m")));
            QVERIFY(!m_table->StoreScript(QStringLiteral("A") + Nul + Nul));
            QVERIFY(!m_table->FindScript(QStringLiteral("A")));
            QVERIFY(!m_table->CommitBatch());
            QVERIFY2(m_table->lastError().endsWith(
                         QStringLiteral("could not be written: a store of this batch failed, so "
                                        "the whole batch was rolled back and nothing of it was "
                                        "kept.")),
                qPrintable(m_table->lastError()));
        } else if (commit) {
            QVERIFY2(m_table->CommitBatch(), qPrintable(m_table->lastError()));
        } else {
            m_table->RollbackBatch();
        }
        const QStringList after = rows();
        if (commit && !failInside)
            QCOMPARE(after,
                QStringList({ QStringLiteral("A | text:new | blob:6e"),
                    QStringLiteral("N | text:added | blob:61") }));
        else
            QCOMPARE(after, before);
        QVERIFY(!m_table->CommitBatch()); // the batch has ended
        m_table->RollbackBatch(); // harmless

        // Outside a batch each store commits by itself again.
        QVERIFY2(m_table->StoreScript(
                     QStringLiteral("Q") + Nul + QStringLiteral("q") + Nul + QStringLiteral("q")),
            qPrintable(m_table->lastError()));
        QVERIFY(rows().contains(QStringLiteral("Q | text:q | blob:71")));
    }

    void tableWithoutTheColumns_data()
    {
        engineColumn();
        perEngine([](auto row) { row("Name and Body"); });
    }

    void tableWithoutTheColumns()
    {
        if (!useEngine())
            return;
        {
            QSqlQuery q(checker());
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE Scripts (Name TEXT, Body TEXT)")));
        }
        QString error;
        QVERIFY(!ScriptTable::open(m_database, &error));
        QVERIFY2(error.endsWith(QStringLiteral("is not a script database: its table Scripts has no "
                                               "Source, Data columns.")),
            qPrintable(error));
        QVERIFY2(
            error.contains(m_engine->kind() == TestEngine::PostgreSQL ? QStringLiteral("127.0.0.1")
                                                                      : m_engine->file()),
            qPrintable(error));
        QSqlQuery q(checker());
        QVERIFY(q.exec(QStringLiteral("SELECT * FROM Scripts")));
        QCOMPARE(q.record().count(), 2);
    }

    void openFailures_data()
    {
        QTest::addColumn<QByteArray>("content"); // the file's bytes before the open
        QTest::addColumn<QString>("message");
        QTest::newRow("text file")
            << QByteArray("Name,Source,Data\nJOINGAME,x,y\n")
            << QStringLiteral("The script database \"%1\" is not a database.");
        QByteArray big(8192, 'x');
        big.prepend("SQLite format 2\0", 16);
        QTest::newRow("near-SQLite header")
            << big << QStringLiteral("The script database \"%1\" is not a database.");
        QByteArray damaged(4096, '\xff');
        damaged.replace(0, 16, QByteArray("SQLite format 3\0", 16));
        QTest::newRow("damaged SQLite")
            << damaged
            << QStringLiteral("The script database \"%1\" could not be opened: the file is not a "
                              "database or is damaged.");
    }

    void openFailures()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        {
            QFile f(m_path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QString error;
        QVERIFY(!ScriptTable::open(m_path, &error));
        QCOMPARE(error, message.arg(m_path));
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
            QStringList { QFileInfo(m_path).fileName() });
    }

    void folderIsNoDatabase()
    {
        QVERIFY(QDir().mkpath(m_path));
        QString error;
        QVERIFY(!ScriptTable::open(m_path, &error));
        QCOMPARE(error,
            QStringLiteral("The script database \"%1\" is a folder, not a database.").arg(m_path));
    }

    void databaseValuesRefused_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("message");
        QTest::newRow("password in the URL")
            << QStringLiteral("postgresql://tervale:s3cret@127.0.0.1:5432/game")
            << QStringLiteral("The database address \"postgresql://tervale@127.0.0.1:5432/game\" "
                              "carries a password. Passwords are not taken on the command line: "
                              "leave it out and give it through PGPASSWORD, the password file "
                              "~/.pgpass, or the prompt.");
        QTest::newRow("no database name")
            << QStringLiteral("postgresql://tervale@127.0.0.1:5432")
            << QStringLiteral("The database address \"postgresql://tervale@127.0.0.1:5432\" is "
                              "not of the form postgresql://user@host:port/dbname.");
        QTest::newRow("no server there")
            << QStringLiteral("postgresql://127.0.0.1:1/game")
            << QStringLiteral("The script database \"postgresql://127.0.0.1:1/game\" could not be "
                              "opened: the database server cannot be reached.");
        QTest::newRow("password in the ODBC string")
            << QStringLiteral("odbc:DSN=game;UID=op;PWD=s3cret")
            << QStringLiteral("The ODBC connection string carries a password. Passwords are not "
                              "taken on the command line: keep it in the data source's settings, "
                              "or leave it out to be asked for it.");
        QTest::newRow("nothing after odbc:")
            << QStringLiteral("odbc:")
            << QStringLiteral("The database \"odbc:\" names no ODBC data source or connection "
                              "string after \"odbc:\".");
        QTest::newRow("unknown kind")
            << QStringLiteral("mysql://game@db/tervale")
            << QStringLiteral("The database address \"mysql://...\" is an unknown kind of "
                              "database address: the kinds known are a SQLite file path, "
                              "postgresql://user@host:port/dbname (also postgres://) and odbc: "
                              "followed by an ODBC connection string or DSN.");
        QTest::newRow("empty")
            << QString()
            << QStringLiteral("The database address is empty: give a SQLite file path, a "
                              "postgresql://user@host:port/dbname address, or odbc: followed by "
                              "an ODBC connection string or DSN.");
        QTest::newRow("missing folder")
            << QStringLiteral("/nonexistent-tervale-folder/server.db")
            << QStringLiteral(
                   "The script database \"/nonexistent-tervale-folder/server.db\" cannot "
                   "be created: the folder \"/nonexistent-tervale-folder\" does not exist.");
    }

    void databaseValuesRefused()
    {
        QFETCH(QString, database);
        QFETCH(QString, message);
        QDir::setCurrent(m_dir->path());
        int asked = 0;
        QString error;
        QVERIFY(!ScriptTable::open(database, &error, [&](const QString &) {
            ++asked;
            return std::optional<QString>();
        }));
        QCOMPARE(error, message);
        QCOMPARE(asked, 0);
        QVERIFY(!QFile::exists(QStringLiteral("/nonexistent-tervale-folder")));
        // Nothing was made in the working directory either.
        QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    // libpq's own places first (PGPASSWORD, the password file), then the prompt.
    void postgresqlPassword()
    {
        m_engine = std::make_unique<TestEngine>(QStringLiteral("postgresql"));
        REQUIRE_ENGINE(*m_engine);
        m_database = m_engine->prepare(m_dir->path());
        const QByteArray password = qgetenv("PGPASSWORD");
        QVERIFY2(!password.isEmpty(), "the tests reach the server with PGPASSWORD");
        const QByteArray passFile = qgetenv("PGPASSFILE");
        qunsetenv("PGPASSWORD");
        qputenv("PGPASSFILE", QFile::encodeName(m_dir->filePath(QStringLiteral("none"))));
        auto restore = qScopeGuard([&] {
            qputenv("PGPASSWORD", password);
            if (passFile.isNull())
                qunsetenv("PGPASSFILE");
            else
                qputenv("PGPASSFILE", passFile);
        });

        QStringList asked;
        auto prompt = [&asked](std::optional<QString> answer) {
            return [&asked, answer](const QString &database) {
                asked << database;
                return answer;
            };
        };
        QString error;
        QVERIFY(!ScriptTable::open(m_database, &error, prompt(std::nullopt)));
        QCOMPARE(error,
            QStringLiteral("The script database \"%1\" was not opened: no password was given.")
                .arg(m_database));
        QCOMPARE(asked, QStringList { m_database });

        asked.clear();
        m_table = ScriptTable::open(m_database, &error, prompt(QString::fromUtf8(password)));
        QVERIFY2(m_table, qPrintable(error));
        QCOMPARE(asked, QStringList { m_database });
        QVERIFY(m_table->StoreScript(QStringLiteral("A") + Nul + QStringLiteral("s") + Nul));
        m_table.reset();

        asked.clear();
        QVERIFY(!ScriptTable::open(m_database, &error, prompt(QStringLiteral("wrong"))));
        QCOMPARE(asked.size(), 3);
        QCOMPARE(error,
            QStringLiteral("The script database \"%1\" could not be opened: the server refused the "
                           "user name or password.")
                .arg(m_database));

        QFile file(m_dir->filePath(QStringLiteral("pgpass")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QUrl url(m_database);
        file.write(QStringLiteral("%1:%2:*:%3:")
                       .arg(url.host())
                       .arg(url.port())
                       .arg(url.userName())
                       .toUtf8()
            + password + "\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        qputenv("PGPASSFILE", QFile::encodeName(file.fileName()));
        asked.clear();
        m_table = ScriptTable::open(m_database, &error, prompt(std::nullopt));
        QVERIFY2(m_table, qPrintable(error));
        QCOMPARE(asked, QStringList());
    }

    // A data source named in the user's ODBC settings, as a Windows user would name one.
    void odbcDataSourceName()
    {
        m_engine = std::make_unique<TestEngine>(QStringLiteral("odbc"));
        REQUIRE_ENGINE(*m_engine);
        const QString connection = m_engine->prepare(m_dir->path());
        const QString driver
            = connection.section(QLatin1Char('{'), 1).section(QLatin1Char('}'), 0, 0);
        QFile ini(m_dir->filePath(QStringLiteral(".odbc.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[tervale_game]\nDriver=%1\nDatabase=%2\n")
                      .arg(driver, m_engine->file())
                      .toUtf8());
        ini.close();
        const QByteArray userIni = qgetenv("ODBCINI");
        qputenv("ODBCINI", QFile::encodeName(ini.fileName()));
        auto restore = qScopeGuard([&] {
            if (userIni.isNull())
                qunsetenv("ODBCINI");
            else
                qputenv("ODBCINI", userIni);
        });
        QString error;
        m_table = ScriptTable::open(QStringLiteral("odbc:tervale_game"), &error);
        QVERIFY2(m_table, qPrintable(error));
        QVERIFY(m_table->StoreScript(
            QStringLiteral("JOINGAME") + Nul + QStringLiteral("src") + Nul + QStringLiteral("d")));
        QCOMPARE(rows(), QStringList { QStringLiteral("JOINGAME | text:src | blob:64") });
    }

    // A file the tool may only read, judged by the kernel for a tool that is not root.
    void noPermission()
    {
        openTable();
        m_table.reset();
        QVERIFY(peerprocess::handOver(m_dir->path()));
        QVERIFY(peerprocess::handOver(m_path));
        QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner));
        QProcess peer;
        peerprocess::startUnprivileged(
            peer, { QStringLiteral("serve"), m_path, QStringLiteral("5000") });
        QVERIFY(peer.waitForStarted());
        peer.closeWriteChannel(); // a peer that opened the table ends at once
        QVERIFY(peer.waitForFinished(-1));
        QCOMPARE(QString::fromUtf8(peer.readAllStandardOutput()).trimmed(),
            QStringLiteral("error The script database \"%1\" cannot be opened: there is no "
                           "permission to read and write it.")
                .arg(m_path));
        QCOMPARE(peer.exitCode(), 1);
    }
};

QTEST_GUILESS_MAIN(tst_ScriptTable)
#include "tst_scripttable.moc"

// The script table's pure parts, each a table of cases: the database address, the SQLite
// header, the schema per engine and the failure wording.
#include "databaseaddress.h"
#include "databasefile.h"
#include "failuretext.h"
#include "scriptschema.h"

#include <QDir>
#include <QSqlField>
#include <QTest>

Q_DECLARE_METATYPE(Engine)
Q_DECLARE_METATYPE(Dialect)

class tst_ScriptParts : public QObject
{
    Q_OBJECT

private slots:
    void databaseAddress_data()
    {
        QTest::addColumn<QString>("database");
        // "engine|label|file|host|port|user|dbName|odbc", or "refused"
        QTest::addColumn<QString>("expected");
        const QString cwd = QDir::currentPath();
        QTest::newRow("relative file") << QStringLiteral("server.db")
                                       << QStringLiteral("sqlite|%1/server.db|%1/server.db||5432|||")
                                              .arg(cwd);
        QTest::newRow("absolute file")
            << QStringLiteral("/srv/game/x.db")
            << QStringLiteral("sqlite|/srv/game/x.db|/srv/game/x.db||5432|||");
        QTest::newRow("file with a colon")
            << QStringLiteral("/srv/a:b.db") << QStringLiteral("sqlite|/srv/a:b.db|/srv/a:b.db||5432|||");
        QTest::newRow("postgresql URL")
            << QStringLiteral("postgresql://game@db.example:6543/tervale")
            << QStringLiteral("postgresql|postgresql://game@db.example:6543/tervale||db.example|"
                              "6543|game|tervale|");
        QTest::newRow("postgres:// and the default port")
            << QStringLiteral("postgres://db.example/tervale")
            << QStringLiteral("postgresql|postgres://db.example/tervale||db.example|5432||tervale|");
        QTest::newRow("scheme in capitals")
            << QStringLiteral("POSTGRESQL://h/d")
            << QStringLiteral("postgresql|postgresql://h/d||h|5432||d|");
        QTest::newRow("ODBC DSN") << QStringLiteral("odbc:TervaleGame")
                                  << QStringLiteral("odbc|odbc:TervaleGame|||5432|||TervaleGame");
        QTest::newRow("ODBC connection string")
            << QStringLiteral("odbc:DRIVER={SQLite3};Database=C:\\Game\\server.db")
            << QStringLiteral("odbc|odbc:DRIVER={SQLite3};Database=C:\\Game\\server.db|||5432|||"
                              "DRIVER={SQLite3};Database=C:\\Game\\server.db");
        QTest::newRow("password in the URL")
            << QStringLiteral("postgresql://u:pw@h/d") << QStringLiteral("refused");
        QTest::newRow("password with a colon in it")
            << QStringLiteral("postgresql://u:p:w@h/d") << QStringLiteral("refused");
        QTest::newRow("query part") << QStringLiteral("postgresql://h/d?sslmode=disable")
                                    << QStringLiteral("refused");
        QTest::newRow("two path parts") << QStringLiteral("postgresql://h/d/e")
                                        << QStringLiteral("refused");
        QTest::newRow("no host") << QStringLiteral("postgresql:///d") << QStringLiteral("refused");
        QTest::newRow("PWD in the ODBC string")
            << QStringLiteral("odbc:DSN=x; pwd =y") << QStringLiteral("refused");
        QTest::newRow("Password in the ODBC string")
            << QStringLiteral("odbc:DSN=x;Password=y") << QStringLiteral("refused");
        QTest::newRow("only blanks after odbc:") << QStringLiteral("odbc:  ") << QStringLiteral("refused");
    }

    void databaseAddress()
    {
        QFETCH(QString, database);
        QFETCH(QString, expected);
        QString error;
        const std::optional<DatabaseAddress> a = parseDatabaseAddress(database, &error);
        if (!a) {
            QVERIFY(!error.isEmpty());
            QVERIFY2(!error.contains(QLatin1String("pw")) && !error.contains(QLatin1String("=y")),
                qPrintable(error)); // no secret is repeated
            QCOMPARE(QStringLiteral("refused"), expected);
            return;
        }
        const char *engines[] = { "sqlite", "postgresql", "odbc" };
        const QString got = QStringList { QLatin1String(engines[int(a->engine)]), a->label,
            a->file, a->host, QString::number(a->port), a->user, a->dbName, a->odbc }
                                .join(QLatin1Char('|'));
        QCOMPARE(got, expected);
    }

    void sqliteHeader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isSqlite");
        QTest::newRow("header") << QByteArray("SQLite format 3\0", 16) << true;
        QTest::newRow("header and a page") << QByteArray("SQLite format 3\0\x10\0", 18) << true;
        QTest::newRow("no NUL") << QByteArray("SQLite format 3x") << false;
        QTest::newRow("short") << QByteArray("SQLite format 3") << false;
        QTest::newRow("other version") << QByteArray("SQLite format 2\0", 16) << false;
        QTest::newRow("text") << QByteArray("Name,Source,Data\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void sqliteHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isSqlite);
        QCOMPARE(isSqliteHeader(bytes), isSqlite);
    }

    void schemaPerDialect_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<int>("odbcDbms");
        QTest::addColumn<QString>("table");
        const QString sqlite
            = QStringLiteral("CREATE TABLE Scripts (Name TEXT NOT NULL, Source TEXT, Data BLOB)");
        const QString postgresql
            = QStringLiteral("CREATE TABLE Scripts (Name TEXT NOT NULL, Source TEXT, Data BYTEA)");
        QTest::newRow("SQLite") << Engine::SQLite << int(QSqlDriver::UnknownDbms) << sqlite;
        QTest::newRow("PostgreSQL") << Engine::PostgreSQL << int(QSqlDriver::UnknownDbms)
                                    << postgresql;
        QTest::newRow("ODBC, unknown engine")
            << Engine::ODBC << int(QSqlDriver::UnknownDbms) << sqlite;
        QTest::newRow("ODBC, SQLite") << Engine::ODBC << int(QSqlDriver::SQLite) << sqlite;
        QTest::newRow("ODBC, PostgreSQL")
            << Engine::ODBC << int(QSqlDriver::PostgreSQL) << postgresql;
        QTest::newRow("ODBC, SQL Server")
            << Engine::ODBC << int(QSqlDriver::MSSqlServer)
            << QStringLiteral("CREATE TABLE Scripts (Name NVARCHAR(450) NOT NULL, Source "
                              "NVARCHAR(MAX), Data VARBINARY(MAX))");
        QTest::newRow("ODBC, MySQL") << Engine::ODBC << int(QSqlDriver::MySqlServer)
                                     << QStringLiteral("CREATE TABLE Scripts (Name VARCHAR(255) "
                                                       "BINARY NOT NULL, Source LONGTEXT, Data "
                                                       "LONGBLOB)");
    }

    void schemaPerDialect()
    {
        QFETCH(Engine, engine);
        QFETCH(int, odbcDbms);
        QFETCH(QString, table);
        QCOMPARE(createStatements(dialectOf(engine, QSqlDriver::DbmsType(odbcDbms))),
            QStringList({ table,
                QStringLiteral("CREATE UNIQUE INDEX ScriptsByName ON Scripts (Name)") }));
    }

    void scriptTable_data()
    {
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<QString>("found");
        QTest::newRow("as created") << QStringList { "Other", "Scripts" } << QStringLiteral("Scripts");
        QTest::newRow("folded") << QStringList { "scripts" } << QStringLiteral("scripts");
        QTest::newRow("none") << QStringList { "Scripts2", "Script" } << QString();
    }

    void scriptTable()
    {
        QFETCH(QStringList, tables);
        QFETCH(QString, found);
        QCOMPARE(findScriptTable(tables), found);
    }

    void tableColumns_data()
    {
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QString>("problem");
        QTest::newRow("the three") << QStringList { "Name", "Source", "Data" } << QString();
        QTest::newRow("folded, other order, more")
            << QStringList { "data", "extra", "NAME", "source" } << QString();
        QTest::newRow("one missing") << QStringList { "Name", "Source" }
                                     << QStringLiteral("its table Scripts has no Data column");
        QTest::newRow("two missing") << QStringList { "Name", "Body" }
                                     << QStringLiteral("its table Scripts has no Source, Data "
                                                       "columns");
    }

    void tableColumns()
    {
        QFETCH(QStringList, columns);
        QFETCH(QString, problem);
        QSqlRecord record;
        for (const QString &column : columns)
            record.append(QSqlField(column, QMetaType(QMetaType::QString)));
        QCOMPARE(tableProblem(record), problem);
    }

    void failureReason_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("databaseText");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("reason");
        const int statement = QSqlError::StatementError;
        QTest::newRow("SQLite busy") << Engine::SQLite << "5" << "database is locked" << statement
                                     << "the database is locked by another program";
        QTest::newRow("SQLite busy, extended code")
            << Engine::SQLite << "517" << "database is locked" << statement
            << "the database is locked by another program";
        QTest::newRow("SQLite read-only") << Engine::SQLite << "8" << "attempt to write a readonly "
                                                                      "database"
                                          << statement << "the database or its folder is read-only";
        QTest::newRow("SQLite full") << Engine::SQLite << "13" << "database or disk is full"
                                     << statement << "the disk is full";
        QTest::newRow("SQLite damaged") << Engine::SQLite << "11" << "malformed" << statement
                                        << "the file is not a database or is damaged";
        QTest::newRow("SQLite other: its own text")
            << Engine::SQLite << "1" << "no such table: Scripts." << statement
            << "no such table: Scripts";
        QTest::newRow("PostgreSQL password") << Engine::PostgreSQL << "28P01" << "x" << statement
                                             << "the server refused the user name or password";
        QTest::newRow("PostgreSQL unreachable")
            << Engine::PostgreSQL << "" << "could not connect"
            << int(QSqlError::ConnectionError) << "the database server cannot be reached";
        QTest::newRow("PostgreSQL restarting")
            << Engine::PostgreSQL << "57P01" << "terminating connection" << statement
            << "the database server is shutting down or restarting";
        QTest::newRow("PostgreSQL lock") << Engine::PostgreSQL << "55P03" << "lock timeout"
                                         << statement
                                         << "the script table is locked by another program";
        QTest::newRow("PostgreSQL permission")
            << Engine::PostgreSQL << "42501" << "permission denied" << statement
            << "there is no permission to use the script table";
        QTest::newRow("PostgreSQL out of space") << Engine::PostgreSQL << "53100" << "disk full"
                                                 << statement
                                                 << "the database server is out of disk space "
                                                    "or memory";
        QTest::newRow("ODBC: the driver's text")
            << Engine::ODBC << "S1000" << "[SQLite]disk I/O error (10)." << statement
            << "[SQLite]disk I/O error (10)";
        QTest::newRow("no text at all") << Engine::ODBC << "" << "" << statement
                                        << "the database engine failed";
    }

    void failureReason()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, code);
        QFETCH(QString, databaseText);
        QFETCH(int, type);
        QFETCH(QString, reason);
        const QSqlError failure(QString(), databaseText, QSqlError::ErrorType(type), code);
        QCOMPARE(::failureReason(engine, failure), reason);
    }

    void failureSentence()
    {
        QCOMPARE(failureText(QStringLiteral("/srv/server.db"), QStringLiteral("written"),
                     QStringLiteral("the disk is full")),
            QStringLiteral("The script database \"/srv/server.db\" could not be written: the disk "
                           "is full."));
    }
};

QTEST_GUILESS_MAIN(tst_ScriptParts)
#include "tst_scriptparts.moc"

/*
 * Gives one test program a script database on SQLite, ODBC or PostgreSQL, and a second connection
 * for looking at it independently of the tool. The constructor picks the engine and notes why it
 * cannot be used here, if so. After that, prepare() resets the target and returns the string that
 * names it, and checker() opens the second connection on demand. For ODBC that connection goes
 * straight to the same SQLite file through QSQLITE, so it needs the path prepare() stored.
 */
#include "testengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

namespace {

// The unixODBC driver for SQLite 3, by its name in odbcinst.ini.
QString sqliteOdbcDriver()
{
    QFile ini(QStringLiteral("/etc/odbcinst.ini"));
    if (!ini.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The name stands in the section header above the driver line: after "[SQLite3]", a line
    // "Driver=libsqlite3odbc.so" returns "SQLite3".
    QString section;
    while (!ini.atEnd()) {
        const QString line = QString::fromUtf8(ini.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            section = line.mid(1, line.size() - 2);
        else if (line.startsWith(QLatin1String("Driver"), Qt::CaseInsensitive)
            && line.contains(QLatin1String("sqlite3odbc")))
            return section;
    }
    return {};
}

QSqlDatabase pgConnection(const QString &name, const QUrl &url, const QString &dbName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(url.host());
    db.setPort(url.port(5432));
    db.setUserName(url.userName());
    db.setDatabaseName(dbName);
    return db;
}

// Each test program gets a PostgreSQL database of its own, so programs can run side by side.
QString pgDatabaseName()
{
    // Lower case because PostgreSQL folds the unquoted name in CREATE DATABASE, while a connection
    // takes the name exactly as given.
    return QStringLiteral("tervale_") + QCoreApplication::applicationName().toLower();
}

} // namespace

// Qt's connection names are shared by the whole program; the UUID keeps two engines of one kind
// from replacing each other's connection.
TestEngine::TestEngine(const QString &name)
    : m_kind(name == QLatin1String("postgresql") ? PostgreSQL
            : name == QLatin1String("odbc")      ? ODBC
                                                 : SQLite)
    , m_connection(QStringLiteral("checker-") + name + QUuid::createUuid().toString())
{
    if (m_kind == PostgreSQL) {
        m_pgUrl = qEnvironmentVariable("TERVALE_TEST_PG_URL");
        if (m_pgUrl.isEmpty())
            m_unavailable = QStringLiteral("PostgreSQL: TERVALE_TEST_PG_URL is not set (source "
                                           "tools/pg-test-server.sh and run pg_test_server_start)");
        else if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            m_unavailable = QStringLiteral("PostgreSQL: Qt's QPSQL driver is not installed");
    } else if (m_kind == ODBC) {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
            m_unavailable = QStringLiteral("ODBC: Qt's QODBC driver is not installed");
        else if (sqliteOdbcDriver().isEmpty())
            m_unavailable = QStringLiteral("ODBC: no SQLite 3 driver in /etc/odbcinst.ini "
                                           "(Debian package libsqliteodbc)");
    }
}

TestEngine::~TestEngine()
{
    closeChecker();
    QSqlDatabase::removeDatabase(m_connection);
}

QString TestEngine::prepare(const QString &dir, const QString &fileName)
{
    closeChecker();
    if (m_kind == PostgreSQL) {
        // Static, so the database is made once per program, whichever engine asks first; after a
        // failure it stays false and the next call tries again.
        static bool created = false;
        const QUrl url(m_pgUrl);
        if (!created) {
            {
                // The inner block destroys the query and this handle before removeDatabase(),
                // which needs the connection to be out of use. The URL's path names the database
                // to log in to: "/postgres" gives "postgres".
                QSqlDatabase admin
                    = pgConnection(QStringLiteral("pg-admin"), url, url.path().mid(1));
                if (admin.open()) {
                    QSqlQuery q(admin);
                    q.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)")
                               .arg(pgDatabaseName()));
                    created = q.exec(QStringLiteral("CREATE DATABASE %1").arg(pgDatabaseName()));
                    if (!created)
                        qWarning("CREATE DATABASE: %s", qPrintable(q.lastError().text()));
                } else {
                    qWarning("PostgreSQL: %s", qPrintable(admin.lastError().text()));
                }
            }
            QSqlDatabase::removeDatabase(QStringLiteral("pg-admin"));
        }
        // Opens the program's own database, so this has to follow its creation. Later calls reuse
        // that database and drop only the table.
        QSqlQuery q(checker());
        q.exec(QStringLiteral("DROP TABLE IF EXISTS Scripts"));
        QUrl own = url;
        own.setPath(QLatin1Char('/') + pgDatabaseName());
        return own.toString();
    }
    m_file = QDir(dir).absoluteFilePath(fileName);
    if (m_kind == ODBC)
        return QStringLiteral("odbc:DRIVER={%1};Database=%2").arg(sqliteOdbcDriver(), m_file);
    return m_file;
}

QSqlDatabase TestEngine::checker()
{
    // With false, the lookup does not open the connection; an invalid result means that it has not
    // been added yet.
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isValid()) {
        if (m_kind == PostgreSQL)
            db = pgConnection(m_connection, QUrl(m_pgUrl), pgDatabaseName());
        else
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    }
    // A new file name takes effect only on opening, so a connection still on an earlier file is
    // closed first.
    if (m_kind != PostgreSQL && db.databaseName() != m_file) {
        db.close();
        db.setDatabaseName(m_file);
    }
    // A failure is only logged, and the caller then gets a closed connection.
    if (!db.isOpen() && !db.open())
        qWarning("second connection: %s", qPrintable(db.lastError().text()));
    return db;
}

void TestEngine::closeChecker()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (db.isValid())
        db.close();
}

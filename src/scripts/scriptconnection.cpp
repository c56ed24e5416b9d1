#include "scriptconnection.h"

#include "databasefile.h"
#include "driverhandles.h"
#include "failuretext.h"

#include <QSqlDriver>
#include <QUrl>
#include <QUuid>

#include <algorithm>

std::unique_ptr<ScriptConnection> ScriptConnection::open(const QString &database, QString *error,
    const PasswordPrompt &askPassword, const ScriptTimeouts &timeouts, bool forReading)
{
    std::optional<DatabaseAddress> address = parseDatabaseAddress(database, error);
    if (!address)
        return nullptr;
    std::unique_ptr<ScriptConnection> c(new ScriptConnection);
    c->m_address = std::move(*address);
    c->m_timeouts = timeouts;
    c->m_askPassword = askPassword;
    c->m_forReading = forReading;
    c->m_connectionName = QStringLiteral("tervale-scripts-") + QUuid::createUuid().toString();
    if (!c->connect(error))
        return nullptr;
    return c;
}

ScriptConnection::~ScriptConnection()
{
    m_queries.clear(); // before the connection they belong to goes
    {
        QSqlDatabase db = database();
        if (db.isValid())
            db.close();
    }
    if (!m_connectionName.isEmpty())
        QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase ScriptConnection::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool ScriptConnection::connect(QString *error)
{
    bool createdFile = false;
    switch (m_address.engine) {
    case Engine::SQLite:
        if (!openSqlite(&createdFile, error))
            return false;
        m_dialect = Dialect::SQLite;
        break;
    case Engine::PostgreSQL: {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
        db.setHostName(m_address.host);
        db.setPort(m_address.port);
        db.setUserName(m_address.user);
        db.setDatabaseName(m_address.dbName);
        // A lost network is noticed by the keepalives; a server that accepts no connection
        // by the connect time-out. A frozen server is the AnswerWatch's.
        db.setConnectOptions(QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=10;"
                                            "keepalives_interval=5;keepalives_count=3")
                                 .arg(std::max(2, (m_timeouts.answerMs + 999) / 1000)));
        m_watch = std::make_unique<AnswerWatch>();
        // libpq looks in PGPASSWORD and ~/.pgpass itself; only then is the user asked.
        if (!openAskingPassword(db, error))
            return false;
        m_dialect = Dialect::PostgreSQL;
        break;
    }
    case Engine::ODBC: {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connectionName);
        db.setDatabaseName(m_address.odbc);
        if (!openAskingPassword(db, error))
            return false;
        const OdbcNames names = odbcNames(db);
        m_dialect = dialectOf(Engine::ODBC, names.dbms, names.driver, m_address.odbc);
        break;
    }
    }
    configureSession();
    if (m_dialect == Dialect::SQLite) {
        QSqlQuery encoding(database());
        const QString name = encoding.exec(QStringLiteral("PRAGMA encoding")) && encoding.next()
            ? encoding.value(0).toString()
            : QString();
        m_encoding = name == QLatin1String("UTF-16le") ? TextEncoding::Utf16LE
            : name == QLatin1String("UTF-16be")        ? TextEncoding::Utf16BE
                                                       : TextEncoding::Utf8;
        m_textIsUtf8 = m_address.engine == Engine::SQLite && name == QLatin1String("UTF-8");
    }
    return ensureSchema(createdFile, error);
}

bool ScriptConnection::openSqlite(bool *createFile, QString *error)
{
    const DatabaseFileCheck check
        = checkDatabaseFile(m_address.file, m_address.label, m_forReading);
    if (!check.usable) {
        *error = check.error;
        return false;
    }
    *createFile = check.create;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_address.file);
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_timeouts.busyMs);
    if (check.readOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    if (check.immutable) {
        // SQLite would need to make the WAL index beside the file; with no WAL there, no
        // writer is at work, and the file is read as it stands.
        options += QStringLiteral(";QSQLITE_OPEN_URI");
        db.setDatabaseName(QUrl::fromLocalFile(m_address.file).toString(QUrl::FullyEncoded)
            + QStringLiteral("?immutable=1"));
    }
    db.setConnectOptions(options);
    if (!db.open()) {
        *error = failureText(QStringLiteral("opened"), db.lastError());
        return false;
    }
    // SQLite reads the file only on the first statement: a damaged header shows here.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        *error = failureText(QStringLiteral("opened"), probe.lastError());
        return false;
    }
    return true;
}

// Opens `db`; when the engine asks for a password that its usual places did not give, the
// user is asked, up to three times.
bool ScriptConnection::openAskingPassword(QSqlDatabase &db, QString *error)
{
    bool opened = db.open();
    for (int attempt = 0; !opened && attempt < 3 && m_askPassword && needsPassword(db.lastError());
         ++attempt) {
        const std::optional<QString> password = m_askPassword(m_address.label);
        if (!password) {
            *error = databaseText(
                m_address.label, QStringLiteral("was not opened: no password was given"));
            return false;
        }
        db.setPassword(*password);
        opened = db.open();
    }
    if (!opened)
        *error = failureText(QStringLiteral("opened"), db.lastError());
    return opened;
}

// What each new session of the server is told, at the first open and after a reconnect.
void ScriptConnection::configureSession()
{
    if (m_address.engine != Engine::PostgreSQL)
        return;
    Watch watch(*this);
    QSqlQuery setup(database());
    setup.exec(QStringLiteral("SET lock_timeout = %1").arg(m_timeouts.busyMs));
    setup.exec(QStringLiteral("SET statement_timeout = %1").arg(m_timeouts.answerMs));
    // The client library prints a notice or warning of the server (a trigger's RAISE NOTICE)
    // on standard error as it comes, control characters and all: only errors are sent, and
    // those reach the user through the tool's own messages.
    setup.exec(QStringLiteral("SET client_min_messages = error"));
}

QSqlQuery *ScriptConnection::prepared(const QString &sql, QSqlError *failure)
{
    auto it = m_queries.find(sql);
    if (it != m_queries.end())
        return it->second.get();
    auto query = std::make_unique<QSqlQuery>(database());
    query->setForwardOnly(true);
    bool ok = false;
    {
        Watch watch(*this);
        ok = query->prepare(sql);
    }
    if (!ok) {
        *failure = query->lastError();
        return nullptr;
    }
    return m_queries.emplace(sql, std::move(query)).first->second.get();
}

ScriptConnection::Watch::Watch(ScriptConnection &connection)
    : m_connection(connection)
{
    if (!m_connection.m_watch || m_connection.m_watchDepth++ > 0)
        return;
    m_connection.m_timedOut = false;
    const int socket = postgresqlSocket(m_connection.database());
    if (socket >= 0)
        m_connection.m_watch->arm(socket, m_connection.m_timeouts.answerMs + 1000);
}

ScriptConnection::Watch::~Watch()
{
    if (!m_connection.m_watch || --m_connection.m_watchDepth > 0)
        return;
    if (m_connection.m_watch->disarm()) {
        m_connection.m_timedOut = true;
        m_connection.m_suspect = true;
    }
}

bool ScriptConnection::reconnectIfBroken(QString *error, bool *reopened)
{
    if (reopened)
        *reopened = false;
    if (m_batch == Batch::RolledBack) {
        *error = batchRolledBackText();
        return false;
    }
    if (!m_suspect)
        return true;
    QSqlDatabase db = database();
    // A connection cut for want of an answer is gone; asking it again would only wait again.
    if (!m_timedOut) {
        Watch watch(*this);
        QSqlQuery ping(db);
        if (db.isOpen() && ping.exec(QStringLiteral("SELECT 1"))) {
            m_suspect = false;
            return true;
        }
    }
    if (m_batch == Batch::Open) {
        // A new connection would run the rest of the batch outside its transaction.
        m_batch = Batch::RolledBack;
        rollbackTransaction();
        *error = batchRolledBackText();
        return false;
    }
    if (m_store) {
        // Nor the rest of a store, whose seek the old connection made.
        m_store = false;
        rollbackTransaction();
        *error = ::failureText(m_address.label, QStringLiteral("written"),
            QStringLiteral("the connection to it was lost during the store, so nothing was "
                           "changed"));
        return false;
    }
    m_queries.clear(); // they belong to the connection about to close
    db.close();
    if (reopened)
        *reopened = true;
    m_timedOut = false;
    if (!db.open()) {
        *error = failureText(QStringLiteral("opened again"), db.lastError());
        return false;
    }
    configureSession();
    m_suspect = false;
    return true;
}

QString ScriptConnection::timedOutReason() const
{
    const int seconds = (m_timeouts.answerMs + 999) / 1000;
    return QStringLiteral("the database server did not answer within %1 %2")
        .arg(seconds)
        .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

QString ScriptConnection::failureText(const QString &doing, const QSqlError &failure) const
{
    // The server's own statement time-out, the watch, and a connect time-out all mean that.
    const bool noAnswer = m_address.engine == Engine::PostgreSQL
        && (m_timedOut || failure.nativeErrorCode() == QLatin1String("57014")
            || failure.text().contains(QLatin1String("timeout expired")));
    return ::failureText(m_address.label, doing,
        noAnswer ? timedOutReason() : failureReason(m_address.engine, failure));
}

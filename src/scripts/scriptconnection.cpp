// The connection to the script database: its opening, its table found or made, its prepared
// statements and their watch, its write transactions and batches, and its reconnection. One
// class, so one file, though longer than 400 lines: every part of it stands on the same state of
// the connection (the open transaction, the batch, a connection suspected lost).
#include "scriptconnection.h"

#include "databasefile.h"
#include "driverhandles.h"
#include "failuretext.h"

#include <QThread>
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

// The game server's table is used as it stands, if it can hold the scripts.
bool ScriptConnection::useTable(const QString &table, QString *error)
{
    const QList<ColumnType> columns = columnsOf(database(), m_dialect, table);
    const QString problem = tableProblem(m_dialect, columns);
    if (!problem.isEmpty()) {
        *error = QStringLiteral("The database %1 is not a script database: %2.")
                     .arg(quoted(m_address.label), problem);
        return false;
    }
    m_dataIsText = ::dataIsText(m_dialect, columns);
    ScriptSql::RowKey key = ScriptSql::rowKeyOf(m_dialect);
    if (key == ScriptSql::RowKey::RowId && rowIdHidden(database(), table, columns))
        key = ScriptSql::RowKey::None;
    m_sql = ScriptSql(m_dialect, key, ScriptSql::sourceReadOf(m_dialect, m_address.engine));
    return true;
}

bool ScriptConnection::ensureSchema(bool createdFile, QString *error)
{
    QSqlDatabase db = database();
    const QString existing = findScriptTable(db.tables(QSql::Tables));
    if (!existing.isEmpty())
        return useTable(existing, error);

    if (m_forReading) {
        *error = QStringLiteral("The database %1 holds no script table (Scripts); nothing was "
                                "read.")
                     .arg(quoted(m_address.label));
        return false;
    }
    m_sql = ScriptSql(m_dialect, ScriptSql::rowKeyOf(m_dialect),
        ScriptSql::sourceReadOf(m_dialect, m_address.engine));
    QSqlQuery query(db);
    if (createdFile && m_address.engine == Engine::SQLite) {
        // The game server reads while the tool writes: in WAL mode neither blocks the other.
        // Two programs making a new file at once both ask for it, and SQLite refuses one of
        // them at once instead of waiting: that one asks again once the other is through.
        bool set = false;
        for (int attempt = 0; !set && attempt < 50; ++attempt) {
            if (attempt > 0) {
                query.finish();
                QThread::msleep(20);
            }
            set = query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        }
        if (!set) {
            *error = failureText(QStringLiteral("prepared"), query.lastError());
            return false;
        }
        query.finish();
    }
    if (!beginWrite(error))
        return false;
    for (const QString &statement : createStatements(m_dialect)) {
        if (!query.exec(statement)) {
            *error = failureText(QStringLiteral("given its script table"), query.lastError());
            query.finish();
            rollbackWrite();
            // Another program (a second import started at the same moment on a new database)
            // may have made the table between the look above and this creation.
            const QString made = findScriptTable(db.tables(QSql::Tables));
            return !made.isEmpty() && useTable(made, error);
        }
    }
    query.finish();
    return commitWrite(error);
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

bool ScriptConnection::beginWrite(QString *error)
{
    if (m_batch == Batch::Open || m_store)
        return true;
    if (m_batch == Batch::RolledBack) {
        *error = batchRolledBackText();
        return false;
    }
    return startTransaction(error, false);
}

bool ScriptConnection::commitWrite(QString *error)
{
    if (m_batch == Batch::Open || m_store)
        return true;
    if (m_batch == Batch::RolledBack) {
        *error = batchRolledBackText();
        return false;
    }
    return commitTransaction(error);
}

void ScriptConnection::rollbackWrite()
{
    if (m_batch == Batch::RolledBack)
        return;
    if (m_batch == Batch::Open)
        m_batch = Batch::RolledBack;
    m_store = false;
    rollbackTransaction();
}

bool ScriptConnection::beginStore(QString *error)
{
    if (m_batch != Batch::None)
        return beginWrite(error);
    if (!startTransaction(error, true))
        return false;
    m_store = true;
    return true;
}

bool ScriptConnection::commitStore(QString *error)
{
    if (m_store) {
        m_store = false;
        return commitTransaction(error);
    }
    if (m_batch != Batch::None)
        return commitWrite(error);
    *error = ::failureText(
        m_address.label, QStringLiteral("written"), QStringLiteral("the store was rolled back"));
    return false;
}

void ScriptConnection::rollbackStore()
{
    if (m_store)
        rollbackWrite();
}

bool ScriptConnection::beginBatch(QString *error)
{
    if (m_batch != Batch::None) {
        *error = ::failureText(m_address.label, QStringLiteral("written"),
            QStringLiteral("a batch of stores is already open"));
        return false;
    }
    if (!startTransaction(error, true))
        return false;
    m_batch = Batch::Open;
    return true;
}

bool ScriptConnection::commitBatch(QString *error)
{
    const Batch batch = m_batch;
    m_batch = Batch::None;
    if (batch == Batch::None) {
        *error = ::failureText(m_address.label, QStringLiteral("written"),
            QStringLiteral("no batch of stores is open"));
        return false;
    }
    if (batch == Batch::RolledBack) {
        *error = batchRolledBackText();
        return false;
    }
    return commitTransaction(error);
}

void ScriptConnection::rollbackBatch()
{
    const Batch batch = m_batch;
    m_batch = Batch::None;
    if (batch == Batch::Open)
        rollbackTransaction();
}

QString ScriptConnection::batchRolledBackText() const
{
    return ::failureText(m_address.label, QStringLiteral("written"),
        QStringLiteral("a store of this batch failed, so the whole batch was rolled back and "
                       "nothing of it was kept"));
}

bool ScriptConnection::startTransaction(QString *error, bool readsFirst)
{
    QSqlDatabase db = database();
    bool begun = false;
    QSqlError failure;
    {
        Watch watch(*this);
        if (m_address.engine == Engine::SQLite) {
            // Qt's transaction() is a deferred BEGIN, which fails at once when the game server
            // holds the write lock; IMMEDIATE takes the lock first and waits the busy time-out.
            QSqlQuery begin(db);
            begun = begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
            failure = begin.lastError();
        } else {
            begun = db.transaction();
            failure = db.lastError();
            if (begun && readsFirst && m_dialect == Dialect::SQLite) {
                // Through ODBC, SQLite begins deferred: a store's seek would take a read lock
                // and then wait for the write lock while a game server that writes meanwhile
                // waits for that read lock to go. A write that changes nothing takes the write
                // lock first, as BEGIN IMMEDIATE does.
                QSqlQuery lock(db);
                begun = lock.exec(QStringLiteral("UPDATE Scripts SET Name = Name WHERE 1 = 0"));
                failure = lock.lastError();
                if (!begun)
                    db.rollback();
            }
        }
    }
    if (begun)
        return true;
    noteFailure(failure);
    *error = failureText(QStringLiteral("written"), failure);
    return false;
}

bool ScriptConnection::commitTransaction(QString *error)
{
    QSqlDatabase db = database();
    bool committed = false;
    QSqlError failure;
    {
        Watch watch(*this);
        if (m_address.engine == Engine::SQLite) {
            QSqlQuery commit(db);
            committed = commit.exec(QStringLiteral("COMMIT"));
            failure = commit.lastError();
        } else {
            committed = db.commit();
            failure = db.lastError();
        }
    }
    if (committed)
        return true;
    noteFailure(failure);
    *error = failureText(QStringLiteral("written"), failure);
    rollbackTransaction();
    return false;
}

void ScriptConnection::rollbackTransaction()
{
    QSqlDatabase db = database();
    Watch watch(*this);
    if (m_address.engine == Engine::SQLite) {
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK")); // fails harmlessly when SQLite already ended it
        return;
    }
    db.rollback();
}

// A failure: on a server, the connection may be gone; a conflict with another transaction may
// pass when the store is tried again.
void ScriptConnection::noteFailure(const QSqlError &failure)
{
    const QString code = failure.nativeErrorCode();
    m_conflicted = m_address.engine == Engine::PostgreSQL
        ? code == QLatin1String("40001") || code == QLatin1String("40P01")
        : code == QLatin1String("5") || code == QLatin1String("6");
    if (m_address.engine != Engine::SQLite)
        m_suspect = true;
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

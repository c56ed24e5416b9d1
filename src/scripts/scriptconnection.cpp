#include "scriptconnection.h"

#include "databasefile.h"
#include "failuretext.h"
#include "scriptschema.h"

#include <QSqlDriver>
#include <QUuid>

namespace {

QString quoted(const QString &label)
{
    return QLatin1Char('"') + label + QLatin1Char('"');
}

} // namespace

std::unique_ptr<ScriptConnection> ScriptConnection::open(const QString &database, QString *error,
    const PasswordPrompt &askPassword, const ScriptTimeouts &timeouts)
{
    std::optional<DatabaseAddress> address = parseDatabaseAddress(database, error);
    if (!address)
        return nullptr;
    std::unique_ptr<ScriptConnection> c(new ScriptConnection);
    c->m_address = std::move(*address);
    c->m_timeouts = timeouts;
    c->m_askPassword = askPassword;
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
        break;
    case Engine::PostgreSQL: {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
        db.setHostName(m_address.host);
        db.setPort(m_address.port);
        db.setUserName(m_address.user);
        db.setDatabaseName(m_address.dbName);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
        // libpq looks in PGPASSWORD and ~/.pgpass itself; only then is the user asked.
        if (!openAskingPassword(db, error))
            return false;
        break;
    }
    case Engine::ODBC: {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connectionName);
        db.setDatabaseName(m_address.odbc);
        if (!openAskingPassword(db, error))
            return false;
        break;
    }
    }
    configureSession();
    if (!ensureSchema(createdFile, error))
        return false;
    m_textIsUtf8 = false;
    if (m_address.engine == Engine::SQLite) {
        QSqlQuery encoding(database());
        m_textIsUtf8 = encoding.exec(QStringLiteral("PRAGMA encoding")) && encoding.next()
            && encoding.value(0).toString() == QLatin1String("UTF-8");
    }
    return true;
}

bool ScriptConnection::openSqlite(bool *createFile, QString *error)
{
    const DatabaseFileCheck check = checkDatabaseFile(m_address.file, m_address.label);
    if (!check.usable) {
        *error = check.error;
        return false;
    }
    *createFile = check.create;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_address.file);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_timeouts.busyMs));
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
    for (int attempt = 0;
         !opened && attempt < 3 && m_askPassword && needsPassword(db.lastError()); ++attempt) {
        const std::optional<QString> password = m_askPassword(m_address.label);
        if (!password) {
            *error = QStringLiteral("The script database %1 was not opened: no password was "
                                    "given.")
                         .arg(quoted(m_address.label));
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
    QSqlQuery setup(database());
    setup.exec(QStringLiteral("SET lock_timeout = %1").arg(m_timeouts.busyMs));
}

bool ScriptConnection::ensureSchema(bool createdFile, QString *error)
{
    QSqlDatabase db = database();
    const QString existing = findScriptTable(db.tables(QSql::Tables));
    if (!existing.isEmpty()) {
        // The game server's table is used as it stands, if it can hold the scripts.
        const QString problem = tableProblem(db.record(existing));
        if (problem.isEmpty())
            return true;
        *error = QStringLiteral("The database %1 is not a script database: %2.")
                     .arg(quoted(m_address.label), problem);
        return false;
    }

    QSqlQuery query(db);
    if (createdFile && m_address.engine == Engine::SQLite) {
        // The game server reads while the tool writes: in WAL mode neither blocks the other.
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
            *error = failureText(QStringLiteral("prepared"), query.lastError());
            return false;
        }
        query.finish();
    }
    if (!beginWrite(error))
        return false;
    for (const QString &statement : createStatements(dialectOf(m_address.engine,
             m_address.engine == Engine::ODBC ? db.driver()->dbmsType()
                                              : QSqlDriver::UnknownDbms))) {
        if (!query.exec(statement)) {
            *error = failureText(QStringLiteral("given its script table"), query.lastError());
            rollbackWrite();
            return false;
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
    if (!query->prepare(sql)) {
        *failure = query->lastError();
        return nullptr;
    }
    return m_queries.emplace(sql, std::move(query)).first->second.get();
}

bool ScriptConnection::beginWrite(QString *error)
{
    if (m_batch == Batch::Open)
        return true;
    if (m_batch == Batch::RolledBack) {
        *error = batchRolledBackText();
        return false;
    }
    return startTransaction(error);
}

bool ScriptConnection::commitWrite(QString *error)
{
    if (m_batch == Batch::Open)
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
    rollbackTransaction();
}

bool ScriptConnection::beginBatch(QString *error)
{
    if (m_batch != Batch::None) {
        *error = QStringLiteral("The script database %1 could not be written: a batch of stores "
                                "is already open.")
                     .arg(quoted(m_address.label));
        return false;
    }
    if (!startTransaction(error))
        return false;
    m_batch = Batch::Open;
    return true;
}

bool ScriptConnection::commitBatch(QString *error)
{
    const Batch batch = m_batch;
    m_batch = Batch::None;
    if (batch == Batch::None) {
        *error = QStringLiteral("The script database %1 could not be written: no batch of "
                                "stores is open.")
                     .arg(quoted(m_address.label));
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
    return QStringLiteral("The script database %1 could not be written: a store of this batch "
                          "failed, so the whole batch was rolled back and nothing of it was "
                          "kept.")
        .arg(quoted(m_address.label));
}

bool ScriptConnection::startTransaction(QString *error)
{
    QSqlDatabase db = database();
    if (m_address.engine == Engine::SQLite) {
        // Qt's transaction() is a deferred BEGIN, which fails at once when the game server
        // holds the write lock; IMMEDIATE takes the lock first and waits the busy time-out.
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            *error = failureText(QStringLiteral("written"), begin.lastError());
            return false;
        }
        return true;
    }
    if (!db.transaction()) {
        noteFailure(db.lastError());
        *error = failureText(QStringLiteral("written"), db.lastError());
        return false;
    }
    return true;
}

bool ScriptConnection::commitTransaction(QString *error)
{
    QSqlDatabase db = database();
    if (m_address.engine == Engine::SQLite) {
        QSqlQuery commit(db);
        if (!commit.exec(QStringLiteral("COMMIT"))) {
            *error = failureText(QStringLiteral("written"), commit.lastError());
            rollbackTransaction();
            return false;
        }
        return true;
    }
    if (!db.commit()) {
        noteFailure(db.lastError());
        *error = failureText(QStringLiteral("written"), db.lastError());
        rollbackTransaction();
        return false;
    }
    return true;
}

void ScriptConnection::rollbackTransaction()
{
    QSqlDatabase db = database();
    if (m_address.engine == Engine::SQLite) {
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK")); // fails harmlessly when SQLite already ended it
        return;
    }
    db.rollback();
}

void ScriptConnection::noteFailure(const QSqlError &)
{
    if (m_address.engine != Engine::SQLite)
        m_suspect = true;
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
    {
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
    m_queries.clear(); // they belong to the connection about to close
    db.close();
    if (reopened)
        *reopened = true;
    if (!db.open()) {
        *error = failureText(QStringLiteral("opened again"), db.lastError());
        return false;
    }
    configureSession();
    m_suspect = false;
    return true;
}

QString ScriptConnection::failureText(const QString &doing, const QSqlError &failure) const
{
    return ::failureText(m_address.label, doing, failureReason(m_address.engine, failure));
}

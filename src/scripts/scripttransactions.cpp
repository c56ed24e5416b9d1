// ScriptConnection's write transactions and batches.
#include "scriptconnection.h"

#include "failuretext.h"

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
    // After a failed store the transaction is already gone, so only the state is reset.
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
    // SQLite keeps the transaction open when COMMIT fails as busy, and a later BEGIN on this
    // connection would then fail, so it is ended here.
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

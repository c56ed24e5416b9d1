#pragma once

#include "scripttable.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <functional>
#include <memory>

// One connection to the database that holds the script table: which engine, how it is
// reached, its schema, its write transactions, and how its failures read in plain words.
class ScriptConnection
{
public:
    enum class Engine { SQLite, PostgreSQL, ODBC };

    // Opens the database as the user named it and makes sure it holds a script table
    // (creating the table and its index when missing). Null with *error set otherwise.
    static std::unique_ptr<ScriptConnection> open(
        const QString &database, QString *error, const PasswordPrompt &askPassword);

    ~ScriptConnection();
    ScriptConnection(const ScriptConnection &) = delete;
    ScriptConnection &operator=(const ScriptConnection &) = delete;

    Engine engine() const { return m_engine; }
    QSqlDatabase database() const;
    // The database as messages name it: an absolute file path, or the address without secrets.
    QString label() const { return m_label; }

    // SQLite with its text in UTF-8: a text bound as UTF-8 bytes and cast to TEXT is stored
    // as it would be bound as UTF-16, without SQLite converting it.
    bool textIsUtf8() const { return m_textIsUtf8; }

    // A write is one transaction that waits for a busy database (SQLite: BEGIN IMMEDIATE
    // under the busy time-out). Each returns false with *error set on failure.
    // Inside a batch, beginWrite and commitWrite do nothing, and rollbackWrite rolls the
    // whole batch back.
    bool beginWrite(QString *error);
    bool commitWrite(QString *error);
    void rollbackWrite();

    // One transaction around many writes. After a failure inside, the batch is rolled back
    // and every write fails until commitBatch or rollbackBatch ends it.
    bool beginBatch(QString *error);
    bool commitBatch(QString *error);
    void rollbackBatch();
    bool inBatch() const { return m_batch != Batch::None; }

    // After a failure: checks the connection and, when it was lost, calls beforeClose (to
    // drop the queries prepared on it) and opens it again, which bumps generation(). False
    // with *error set when the database cannot be reached.
    bool reconnectIfBroken(QString *error, const std::function<void()> &beforeClose = {});
    quint64 generation() const { return m_generation; }
    // Marks the connection as suspect after a failure; the next operation checks it.
    void noteFailure(const QSqlError &failure);

    // "The script database "<label>" could not be <doing>: <reason>."
    QString failureText(const QString &doing, const QSqlError &failure) const;

private:
    ScriptConnection() = default;
    bool connect(QString *error);
    bool openAskingPassword(QSqlDatabase &db, QString *error);
    bool ensureSchema(bool createdFile, QString *error);
    QString reason(const QSqlError &failure) const;

    Engine m_engine = Engine::SQLite;
    QString m_connectionName;
    QString m_label;
    QString m_target; // file path, or ODBC connection string
    QString m_host, m_user, m_dbName;
    int m_port = 5432;
    PasswordPrompt m_askPassword;
    enum class Batch { None, Open, RolledBack };
    bool startTransaction(QString *error);
    bool commitTransaction(QString *error);
    void rollbackTransaction();
    QString batchRolledBackText() const;

    Batch m_batch = Batch::None;
    bool m_suspect = false;
    bool m_textIsUtf8 = false;
    quint64 m_generation = 0;
};

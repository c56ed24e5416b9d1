#pragma once

#include "answerwatch.h"
#include "databaseaddress.h"
#include "passwordprompt.h"
#include "scriptschema.h"
#include "scriptsql.h"
#include "scripttimeouts.h"
#include "storedtext.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <map>
#include <memory>

// One connection to the database that holds the script table: it opens the database as the
// user named it, makes sure the table is there and can hold the scripts, keeps the prepared
// statements, runs the write transactions, bounds the wait for a server that does not answer,
// and opens the connection again when the server dropped it.
class ScriptConnection
{
public:
    // Null with *error set when the database cannot be opened or is not a script database.
    // `forReading`: nothing is created (no file, no table), and a SQLite file that may not be
    // written is opened read-only.
    static std::unique_ptr<ScriptConnection> open(const QString &database, QString *error,
        const PasswordPrompt &askPassword, const ScriptTimeouts &timeouts, bool forReading = false);

    ~ScriptConnection();
    ScriptConnection(const ScriptConnection &) = delete;
    ScriptConnection &operator=(const ScriptConnection &) = delete;

    Engine engine() const { return m_address.engine; }
    QString label() const { return m_address.label; }
    // The statements for this database's dialect and table.
    const ScriptSql &sql() const { return m_sql; }
    // How a SQLite database keeps its text (ScriptSql reads a source as those bytes).
    TextEncoding textEncoding() const { return m_encoding; }
    // The table's Data is a text column: each store reads its bytes back.
    bool dataIsText() const { return m_dataIsText; }
    // ... and one that takes bytes only as characters (Access's long text): Data is bound and
    // read as a text of one character per byte.
    bool dataAsCharacters() const { return m_dataIsText && m_dialect == Dialect::Access; }
    Dialect dialect() const { return m_dialect; }

    // SQLite with its text in UTF-8: a text bound as UTF-8 bytes and cast to TEXT is stored
    // as it would be bound as UTF-16, without SQLite converting it.
    bool textIsUtf8() const { return m_textIsUtf8; }

    // The statement prepared once on this connection and kept while it stays open; null with
    // *failure set when the engine refuses it.
    QSqlQuery *prepared(const QString &sql, QSqlError *failure);
    // Lets the statement go, with the last row that its driver keeps: after a record of
    // megabytes, so that the record is not held here for as long as the connection lives.
    void unprepare(const QString &sql) { m_queries.erase(sql); }

    // Every statement runs while a Watch is held: a server that does not answer within the
    // time-out has its connection cut (and timedOut() then tells so).
    class Watch
    {
    public:
        explicit Watch(ScriptConnection &connection);
        ~Watch();
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

    private:
        ScriptConnection &m_connection;
    };
    // The last statement was cut off for want of an answer.
    bool timedOut() const { return m_timedOut; }

    // A write is one transaction that waits for a busy database (SQLite: BEGIN IMMEDIATE
    // under the busy time-out). Inside a store or a batch, beginWrite and commitWrite do
    // nothing and rollbackWrite rolls the whole store or batch back.
    bool beginWrite(QString *error);
    bool commitWrite(QString *error);
    void rollbackWrite();

    // One store: the seek and the write it leads to in one write transaction, so that the
    // record changed is the record found. Inside a batch it joins the batch's transaction.
    // commitStore fails when a failure inside has rolled the store back.
    bool beginStore(QString *error);
    bool commitStore(QString *error);
    void rollbackStore();
    // A store or a batch holds a transaction that a new connection would not continue.
    bool inTransaction() const { return m_store || m_batch != Batch::None; }

    // One transaction around many writes. After a failure inside, the batch is rolled back
    // and every operation fails until commitBatch or rollbackBatch ends it.
    bool beginBatch(QString *error);
    bool commitBatch(QString *error);
    void rollbackBatch();
    bool inBatch() const { return m_batch != Batch::None; }

    // After a failure (noteFailure): checks the connection and, when it was lost, opens it
    // again (dropping the prepared statements; *reopened is then set). False with *error set
    // when the database cannot be reached, and inside a batch, which a new connection would
    // not continue.
    bool reconnectIfBroken(QString *error, bool *reopened = nullptr);
    void noteFailure(const QSqlError &failure);
    // The last failure noted was a conflict with another transaction that may pass when tried
    // again: PostgreSQL's serialization failure or deadlock, SQLite's busy or locked database.
    bool conflicted() const { return m_conflicted; }
    void clearConflict() { m_conflicted = false; }

    // "The script database "<label>" could not be <doing>: <reason>."
    QString failureText(const QString &doing, const QSqlError &failure) const;

private:
    enum class Batch { None, Open, RolledBack };

    ScriptConnection() = default;
    QSqlDatabase database() const;
    bool connect(QString *error);
    bool openSqlite(bool *createFile, QString *error);
    bool openAskingPassword(QSqlDatabase &db, QString *error);
    void configureSession();
    bool ensureSchema(bool createdFile, QString *error);
    bool useTable(const QString &table, QString *error);
    // `readsFirst`: the transaction's first statement is a read (a store's seek).
    bool startTransaction(QString *error, bool readsFirst);
    bool commitTransaction(QString *error);
    void rollbackTransaction();
    QString batchRolledBackText() const;
    QString timedOutReason() const;

    DatabaseAddress m_address;
    ScriptTimeouts m_timeouts;
    PasswordPrompt m_askPassword;
    QString m_connectionName;
    Dialect m_dialect = Dialect::SQLite;
    ScriptSql m_sql { Dialect::SQLite, ScriptSql::RowKey::None };
    TextEncoding m_encoding = TextEncoding::Utf8;
    bool m_dataIsText = false;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_queries;
    std::unique_ptr<AnswerWatch> m_watch; // PostgreSQL only
    int m_watchDepth = 0;
    bool m_timedOut = false;
    Batch m_batch = Batch::None;
    bool m_store = false; // a store's own transaction is open
    bool m_suspect = false;
    bool m_textIsUtf8 = false;
    bool m_forReading = false;
    bool m_conflicted = false;
};

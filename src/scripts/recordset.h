#pragma once

#include "scriptsql.h"

#include <QByteArray>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QSqlQuery;
class ScriptConnection;

// A table-type recordset over the script table, positioned by Seek on its index over Name,
// with the few DAO operations the script table uses. Every operation returns false when the
// engine failed, with a plain-words text in error(); the recordset is then clean again (no
// record half added or half changed, no transaction open).
class Recordset
{
public:
    enum class Field { Name, Source, Data };

    // One field of the current record, as DAO's Fields(...) gives it.
    struct FieldValue
    {
        QVariant Value; // a null QVariant for a field that holds no value
    };

    // What a seek reads of the record it finds: a caller about to change or delete the record
    // needs only its Name, and need not read a source of megabytes; only a caller that wants
    // the compiled bytes reads Data.
    using Reads = ScriptSql::Reads;

    explicit Recordset(std::unique_ptr<ScriptConnection> connection);
    ~Recordset();
    Recordset(const Recordset &) = delete;
    Recordset &operator=(const Recordset &) = delete;

    // Positions on the record whose Name equals `key` exactly, or on none (NoMatch). Fails,
    // changing nothing, for a stored source that is not valid text in the database's encoding.
    bool Seek(const QString &key, Reads reads = Reads::Source);
    bool NoMatch() const { return m_noMatch; }
    // Positions on no record, letting go of what the seek read.
    void LeaveRecord() { leaveRecord(); }
    // The current record's source was not valid UTF-8 and was read as the ANSI code page's
    // characters, one per byte (as an older tool of the game server may have written it).
    bool SourceReadAsCodePage() const { return m_sourceAsCodePage; }
    // A field of the current record when the seek read it, else a null Value: Name (a
    // QString), Data (a QByteArray) and Source, as the table keeps it: its UTF-8 (a QByteArray),
    // or the text itself (a QString) for one that has no UTF-8 (a lone surrogate, which only
    // a database that keeps UTF-16 holds). A Null source is a null Value.
    FieldValue Fields(Field field) const;
    // A Source field's value as UTF-8 (a lone surrogate made U+FFFD, and *exact false then),
    // or as a text; std::nullopt for Null.
    static std::optional<QByteArray> sourceUtf8(const QVariant &value, bool *exact = nullptr);
    static std::optional<QString> sourceText(const QVariant &value);

    // Starts a new record, which the next Update writes.
    bool AddNew();
    // Opens the current record for change (its Source and Data read no more: Update sets them).
    bool Edit();
    // Sets a field of the record being added or changed: Name takes a QString, Source its
    // UTF-8 as a QByteArray (a null QVariant sets Null), Data the compiled bytes.
    bool Collect(Field field, const QVariant &value);
    // Writes the added or changed record in one transaction.
    bool Update();
    // Removes the current record at once.
    bool Delete();
    // Inside a store's transaction, before its seek: holds the name until the transaction ends,
    // so that two stores of one new name never both add it, even where no unique index keeps
    // them apart (PostgreSQL: a transaction-level advisory lock; SQLite's write lock does so
    // already).
    bool LockName(const QString &name);
    // The last failure was the engine's conflict between transactions (a serialization failure,
    // a deadlock, a record changed between seek and write): the same store may succeed again.
    bool Retryable() const;
    // A batch holds the transaction: a failure inside it has rolled the whole batch back.
    bool InBatch() const;
    // A seek that reads a whole record is quick (SQLite, PostgreSQL); through ODBC it is not.
    bool ReadsWholeRecordsQuickly() const;

    // Visits every record of the table (Name, Source as Fields gives it, Data as bytes), in the
    // engine's order, each read as Seek reads it. The read is finished before it returns.
    bool ScanAll(const std::function<void(
            const QString &name, const QVariant &source, const QByteArray &data)> &visit);

    // One store: the seek and the change or delete it leads to in one write transaction (inside
    // a batch, the batch's). A failure of an operation between them rolls it back.
    bool BeginStore();
    bool CommitStore();
    void RollbackStore();

    // One transaction around many updates and deletes; see ScriptTable::BeginBatch.
    bool BeginBatch();
    bool CommitBatch();
    void RollbackBatch();

    QString error() const { return m_error; }

private:
    enum class Mode { None, Add, Edit };
    static constexpr int FieldCount = 3;

    bool ready();
    bool beginTransaction(bool (ScriptConnection::*begin)(QString *));
    bool fail(const QString &doing, const QSqlError &failure);
    bool failWith(const QString &text);
    void cancelUpdate();
    void leaveRecord();
    template <typename Run> bool reading(const QString &sql, Run run);
    // The record at the query's next row; a statement without the Name column read the one
    // `sought`.
    bool readCurrent(QSqlQuery &query, const ScriptSql::SeekColumns &c, const QString &sought);
    bool write(const QString &sql, const QVariantList &values, int *changed);
    bool checkChanged(int changed);
    bool dataKept(const QVariant &written, bool added, const QString &name);
    bool byKey() const;
    QVariantList whereFound() const;

    std::unique_ptr<ScriptConnection> m_connection;

    bool m_noMatch = true;
    bool m_hasCurrent = false;
    bool m_sourceAsCodePage = false;
    QVariant m_current[FieldCount];
    QVariant m_currentKey; // the row key of the record found, where the table has one

    Mode m_mode = Mode::None;
    // What Collect set; a Source held as a QByteArray is its UTF-8, bound for SQLite to cast.
    QVariant m_buffer[FieldCount];

    QString m_error;
    bool m_retryable = false;
};

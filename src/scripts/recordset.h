#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>

class ScriptConnection;

// A table-type recordset over the script table, positioned by Seek on its index over Name,
// with the few DAO operations the script table uses. Every operation returns false when the
// engine failed, with a plain-words text in error(); the recordset is then clean again (no
// record half added or half changed, no transaction open).
class Recordset
{
public:
    // One field of the current record, as DAO's Fields(name) gives it.
    struct Field
    {
        QVariant Value; // a null QVariant for a field that holds no value
    };

    explicit Recordset(std::unique_ptr<ScriptConnection> connection);
    ~Recordset();
    Recordset(const Recordset &) = delete;
    Recordset &operator=(const Recordset &) = delete;

    // What a seek reads of the record it finds: a caller about to change or delete the record
    // needs only its Name, and need not read a source of megabytes.
    enum class Reads { NameAndSource, NameOnly, Everything };

    // Positions on the record whose Name equals `key` exactly, or on none (NoMatch).
    // Only the comparison "=" is supported.
    bool Seek(const QString &comparison, const QString &key, Reads reads = Reads::NameAndSource);
    bool NoMatch() const { return m_noMatch; }
    // Name and Source of the current record, and Data after a seek that read everything
    // (as bytes). A seek does not fetch Data otherwise; its Value is null then, as is
    // Source's after a seek that read only the Name (until an Update sets it).
    Field Fields(const QString &name) const;

    // Visits every record of the table (Name, Source, Data as bytes), in the engine's order.
    // The read is finished before it returns.
    bool ScanAll(const std::function<void(const QString &name, const QVariant &source,
                     const QByteArray &data)> &visit);

    // One transaction around many updates and deletes; see ScriptTable::BeginBatch.
    bool BeginBatch();
    bool CommitBatch();
    void RollbackBatch();
    bool InBatch() const;

    // Starts a new record, which the next Update writes.
    bool AddNew();
    // Opens the current record for change.
    bool Edit();
    // Sets a field ("Name", "Source" or "Data") of the record being added or changed.
    // Data takes the compiled script as a text of one character per byte (ANSI code page).
    bool Collect(const QString &field, QStringView value);
    // Writes the added or changed record in one transaction. Only a regular (1), unforced
    // update is supported.
    bool Update(int type, bool force);
    // Removes the current record at once.
    bool Delete();

    QString error() const { return m_error; }

private:
    enum class Mode { None, Add, Edit };
    enum FieldIndex { NameField, SourceField, DataField, FieldCount };

    bool ready();
    bool fail(const QString &doing, const QSqlError &failure);
    bool failWith(const QString &text);
    void cancelUpdate();
    QSqlQuery *prepared(const QString &sql, const QString &doing);

    std::unique_ptr<ScriptConnection> m_connection;
    std::map<QString, std::unique_ptr<QSqlQuery>> m_queries;
    quint64 m_generation = 0;

    bool m_noMatch = true;
    bool m_hasCurrent = false;
    QString m_currentName;
    QVariant m_currentSource;
    QVariant m_currentData;
    bool m_currentSourceAsUtf8 = false; // m_currentSource holds the UTF-8 bytes

    Mode m_mode = Mode::None;
    QVariant m_buffer[FieldCount];
    bool m_collected[FieldCount] = {};
    bool m_sourceAsUtf8 = false; // the Source of m_buffer is UTF-8 bytes, for SQLite to cast

    QString m_error;
};

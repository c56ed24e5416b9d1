#pragma once

#include "passwordprompt.h"
#include "scripthistory.h"
#include "scripttimeouts.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

class Recordset;

// What an editor read of a record, kept to tell at its store whether another program changed
// the record since: whether it was there, and its source (a Null source as an empty one) by
// the length and hash of its UTF-8, as the record carries it, so that a source of megabytes is
// not kept twice. Compiled bytes alone changed (a recompile of the same source) are no other
// program's edit.
struct ScriptSeen
{
    bool found = false;
    qsizetype length = 0;
    size_t hash = 0;

    static ScriptSeen of(bool found, QByteArrayView sourceUtf8);
    friend bool operator==(const ScriptSeen &, const ScriptSeen &) = default;
};

// What a lookup gives: whether the table holds the name, and its stored source
// (empty when not found or when the stored source is Null).
struct ScriptLookup
{
    bool found = false;
    QString source;
    // The stored source was not UTF-8 text and was read as the ANSI code page (Windows-1252),
    // one character per byte; a store writes it back as every source is written.
    bool sourceReadAsCodePage = false;
    // What a store is to find for the record to be as this lookup read it.
    ScriptSeen seen;
};

// Who stores, for the history, and (for an editor) what it read of the record before.
struct StoreBy
{
    StoreBy(ScriptChange change = ScriptChange::Ok, std::optional<ScriptSeen> seen = {})
        : change(change)
        , seen(seen)
    {
    }
    ScriptChange change;
    // When set: the store is made only while the record is still what this describes.
    std::optional<ScriptSeen> seen;
};

enum class StoreOutcome {
    Stored, // stored or deleted (or nothing to do)
    ChangedMeanwhile, // the record is no longer what StoreBy::seen describes: nothing stored
    Failed, // the engine or the history failed (see lastError()): nothing stored
};

// One line of the listing: a script's name, its source's length in characters (UTF-16 units,
// 0 for a Null source) and its compiled bytes' length.
struct ScriptEntry
{
    QString name;
    qint64 sourceLength = 0;
    qint64 dataLength = 0;
};

// A whole script as the tool carries it: its name, its source as the table keeps it (UTF-8,
// CR LF between lines as the code box has them) and its compiled bytes. A source that is a text
// becomes one with utf8Exactly() (storedtext.h).
struct ScriptRecord
{
    QString name;
    std::optional<QByteArray> source; // std::nullopt for a Null source
    QByteArray data; // the compiled bytes, exactly
};

// A record as ReadScript gives it. `found` is false when the table holds no record of the
// name (the record is then empty).
struct StoredScript : ScriptRecord
{
    bool found = false;
    bool sourceReadAsCodePage = false; // as ScriptLookup's
};

// The script table: the one way into the game server's database. Holds the recordset
// over the index on Name for the whole run. Every engine failure is reported through
// the return value, with a plain-words text in lastError() that names the database.
class ScriptTable
{
public:
    // The default database: "server.db" in the working directory.
    static QString defaultDatabase();

    // Opens the database named by `database` (a SQLite file path, a postgresql:// URL or
    // odbc: followed by a connection string or DSN), creating the table with its index
    // (and, for SQLite, the file) when they are missing. Returns null and sets *error when
    // the database cannot be opened or is not a script database. `askPassword` is asked
    // when the engine needs a password that its usual places do not give. A table opened for
    // `TableUse::Read` creates nothing: a missing SQLite file or a database without the table
    // is refused, and a SQLite file that may not be written is opened read-only.
    enum class TableUse { Change, Read };
    static std::unique_ptr<ScriptTable> open(const QString &database, QString *error,
        const PasswordPrompt &askPassword = {}, const ScriptTimeouts &timeouts = {},
        TableUse use = TableUse::Change);

    ~ScriptTable();
    ScriptTable(const ScriptTable &) = delete;
    ScriptTable &operator=(const ScriptTable &) = delete;

    // The lookup by exact name. std::nullopt when the engine failed (see lastError()).
    std::optional<ScriptLookup> FindScript(const QString &name);

    // Stores or deletes one script as the record text (name NUL source NUL data, the data one
    // character per byte) says: split, then as Store. Returns false only when the engine failed
    // or a character of the data stands for no byte (see lastError()); a record text that the
    // rule refuses is no failure.
    bool StoreScript(const QString &recordText);

    // Stores or deletes one script: with a source or bytes, the record of its name is added or
    // its source and bytes replaced; with neither (an empty source, no bytes), it is deleted;
    // a Null source is stored as Null, with or without bytes. An empty name touches
    // nothing. The record is sought and written in one transaction (a batch's, inside one),
    // and the record it replaces or deletes is kept in the history inside it (a history that
    // cannot be written stops the store). With `by.seen`, only while the record is as the
    // caller read it. A conflict of the engine with another transaction is tried again, a
    // few times, outside a batch.
    StoreOutcome Store(const ScriptRecord &record, const StoreBy &by);
    // As Store(record, StoreBy()): false only when the engine failed (see lastError()).
    bool Store(const ScriptRecord &record);
    // As Store, for a source that is a text (a record text's, a kept version's): converted
    // once; a source holding a lone surrogate (see utf8Exactly) is refused: Failed.
    StoreOutcome StoreText(const QString &name, std::optional<QStringView> source,
        const QByteArray &data, const StoreBy &by);

    // Every record, ordered by Name in binary order (Unicode code point order, as the bytes of
    // its UTF-8 compare). std::nullopt when the engine failed (see lastError()).
    std::optional<std::vector<ScriptEntry>> ListScripts();

    // Every record whole, ordered as ListScripts orders them, read in one statement: one
    // snapshot of the table, however other programs change it meanwhile. std::nullopt when the
    // engine failed (see lastError()).
    std::optional<std::vector<ScriptRecord>> ReadAllScripts();

    // The record of that exact name with its stored bytes of Data. std::nullopt when the
    // engine failed (see lastError()); found is false when there is no such record.
    std::optional<StoredScript> ReadScript(const QString &name);

    // A batch: every store between BeginBatch and CommitBatch joins one transaction and
    // commits nothing of its own. When a store inside fails, the whole batch is rolled back at
    // once; later stores and CommitBatch then fail too. RollbackBatch ends a batch without
    // keeping anything (harmless when none is open). On SQLite the batch holds the write lock
    // from BeginBatch to its end, so keep it short (compile first, then store).
    bool BeginBatch();
    bool CommitBatch();
    void RollbackBatch();

    QString lastError() const;

    // The local history of this database: what the stores replaced or deleted.
    ScriptHistory &history() { return *m_history; }

    // The database as messages name it: its absolute file path, or its address without
    // secrets. The editor keys its recovery files by it.
    QString label() const;

private:
    explicit ScriptTable(std::unique_ptr<Recordset> recordset);
    bool failed();
    QString brokenCharacter(const QString &part) const;
    StoreOutcome storeOnce(const ScriptRecord &record, const StoreBy &by);
    std::unique_ptr<Recordset> m_recordset;
    std::unique_ptr<ScriptHistory> m_history;
    QString m_lastError;
    QString m_label;
};

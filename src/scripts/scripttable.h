#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Recordset;

// What a lookup gives: whether the table holds the name, and its stored source
// (empty when not found or when the stored source is Null).
struct ScriptLookup
{
    bool found = false;
    QString source;
};

// The script table: the one way into the game server's database. Holds the recordset
// over the index on Name for the whole run. Every engine failure is reported through
// the return value, with a plain-words text in lastError() that names the database.
// Asked for a password when the engine needs one that its usual places do not give;
// `database` is the database as the user named it (never holds the password). std::nullopt
// when the user cancels.
using PasswordPrompt = std::function<std::optional<QString>(const QString &database)>;

class ScriptTable
{
public:
    // The default database: "server.db" in the working directory.
    static QString defaultDatabase();

    // Opens the database named by `database` (a SQLite file path, a postgresql:// URL or
    // odbc: followed by a connection string or DSN), creating the table with its index
    // (and, for SQLite, the file) when they are missing. Returns null and sets *error when
    // the database cannot be opened or is not a script database.
    static std::unique_ptr<ScriptTable> open(const QString &database, QString *error,
                                             const PasswordPrompt &askPassword = {});

    ~ScriptTable();
    ScriptTable(const ScriptTable &) = delete;
    ScriptTable &operator=(const ScriptTable &) = delete;

    // The lookup by exact name. std::nullopt when the engine failed (see lastError()).
    std::optional<ScriptLookup> FindScript(const QString &name);

    // Stores or deletes one script as the record text (name NUL source NUL data) says.
    // Returns false only when the engine failed (see lastError()); a record text that
    // the rule refuses is no failure.
    bool StoreScript(const QString &recordText);

    QString lastError() const;

private:
    explicit ScriptTable(std::unique_ptr<Recordset> recordset);
    std::unique_ptr<Recordset> m_recordset;
    QString m_lastError;
};

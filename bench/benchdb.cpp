/*
 * Builds the SQLite script database that the benchmarks run against and does the floors' raw work
 * on it through the sqlite3 C API. The tool's own class creates the file and its schema; a second
 * connection then fills it, so both sides read the same rows. Errors go to fixture::fail, with
 * SQLite's message where one is at hand. The history class reads through the caller's connection
 * but writes to a file of its own, so it must be gone before that connection closes.
 */
#include "benchdb.h"

#include "fixture.h"

#include <unistd.h>

#include <cstdio>

namespace benchdb {

void exec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK)
        fixture::fail(std::string("sqlite: ") + sql + ": " + (message ? message : "?"));
}

// The caller owns the statement and must finalize it before its connection closes.
sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        fixture::fail(std::string("sqlite: ") + sql + ": " + sqlite3_errmsg(db));
    return stmt;
}

// Takes a Db that is not yet open, since the handle is simply overwritten.
void open(Db &db, const std::string &path)
{
    if (sqlite3_open_v2(
            path.c_str(), &db.handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        fixture::fail("cannot open " + path);
    // The tool has its own connection to the file; a lock held there is waited for up to 5 seconds
    // instead of failing at once.
    sqlite3_busy_timeout(db.handle, 5000);
}

// Every fourth name is a MAPSAY: 4 gives MAPSAY000004, 5 gives SCRIPT000005.
std::string scriptName(int i)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, i % 4 ? "SCRIPT%06d" : "MAPSAY%06d", i);
    return buf;
}

std::unique_ptr<ScriptTable> openTool(const std::string &path)
{
    QString error;
    auto table = ScriptTable::open(QString::fromStdString(path), &error);
    if (!table)
        fixture::fail("the script table does not open: " + error.toStdString());
    return table;
}

// The tool creates "server.db" as it does on a first start (schema, index, journal mode);
// then `count` scripts of a few lines each go in through the C API, which is quicker.
std::unique_ptr<ScriptTable> makeDatabase(const std::string &dir, int count, Db &db)
{
    fixture::makeDirectory(dir);
    const std::string path = dir + "/server.db";
    // A leftover WAL or journal could be applied to the new file.
    for (const char *suffix : { "", "-wal", "-shm", "-journal" })
        ::unlink((path + suffix).c_str());
    auto table = openTool(path);
    open(db, path);
    // One transaction for the whole fill; otherwise each insert would commit by itself.
    exec(db.handle, "BEGIN");
    sqlite3_stmt *insert = prepare(db.handle, "INSERT INTO Scripts VALUES (?1, ?2, ?3)");
    for (int i = 0; i < count; ++i) {
        const std::string name = scriptName(i);
        const std::string source = fixture::scriptText(8 + i % 9, i);
        const std::string data(64 + i % 64, char(i));
        // SQLite copies the values, as the bindings outlast these loop locals.
        sqlite3_bind_text(insert, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, source.data(), int(source.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 3, data.data(), int(data.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
            fixture::fail("cannot fill the database");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(db.handle, "COMMIT");
    return table;
}

std::string journalMode(sqlite3 *db)
{
    sqlite3_stmt *stmt = prepare(db, "PRAGMA journal_mode");
    // The text is copied into mode before finalize frees it.
    std::string mode = sqlite3_step(stmt) == SQLITE_ROW
        ? reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))
        : "?";
    sqlite3_finalize(stmt);
    return mode;
}

void putScript(Db &db, const std::string &name, const std::string &source)
{
    // The data becomes an empty blob, so replacing a script drops its compiled bytes.
    sqlite3_stmt *stmt = prepare(db.handle, "INSERT OR REPLACE INTO Scripts VALUES (?1, ?2, X'')");
    sqlite3_bind_text(stmt, 1, name.data(), int(name.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, source.data(), int(source.size()), SQLITE_STATIC);
    if (sqlite3_step(stmt) != SQLITE_DONE)
        fixture::fail("cannot store " + name);
    sqlite3_finalize(stmt);
}

History::History(sqlite3 *scripts, const std::string &path)
{
    m_read = prepare(scripts, "SELECT Source, Data FROM Scripts WHERE Name = ?1");
    open(m_history, path);
    exec(m_history.handle, "PRAGMA journal_mode=WAL");
    exec(m_history.handle,
        "CREATE TABLE IF NOT EXISTS Versions (Id INTEGER PRIMARY KEY, Name TEXT NOT NULL, "
        "Source BLOB, Data BLOB NOT NULL)");
    exec(m_history.handle, "CREATE INDEX IF NOT EXISTS VersionsByName ON Versions (Name, Id)");
    m_keep = prepare(
        m_history.handle, "INSERT INTO Versions (Name, Source, Data) VALUES (?1, ?2, ?3)");
    // OFFSET 50 finds the 51st newest Id of the name: with Ids 1 to 51 that is 1, and one row
    // goes. With 50 or fewer the subquery is NULL and nothing is deleted.
    m_trim = prepare(m_history.handle,
        "DELETE FROM Versions WHERE Name = ?1 AND Id <= (SELECT Id FROM Versions WHERE "
        "Name = ?1 ORDER BY Id DESC LIMIT 1 OFFSET 50)");
}

// Runs before m_history closes, which SQLite would refuse with statements still open.
History::~History()
{
    for (sqlite3_stmt *stmt : { m_read, m_keep, m_trim })
        sqlite3_finalize(stmt);
}

void History::keepReplaced(std::string_view name, std::string_view source, std::string_view data)
{
    sqlite3_bind_text(m_read, 1, name.data(), int(name.size()), SQLITE_STATIC);
    if (sqlite3_step(m_read) == SQLITE_ROW) {
        // The views point into m_read's current row, so it is reset only at the end.
        const std::string_view stored(static_cast<const char *>(sqlite3_column_blob(m_read, 0)),
            std::size_t(sqlite3_column_bytes(m_read, 0)));
        const std::string_view storedData(static_cast<const char *>(sqlite3_column_blob(m_read, 1)),
            std::size_t(sqlite3_column_bytes(m_read, 1)));
        if (stored != source || storedData != data) {
            exec(m_history.handle, "BEGIN IMMEDIATE");
            sqlite3_bind_text(m_keep, 1, name.data(), int(name.size()), SQLITE_STATIC);
            sqlite3_bind_blob(m_keep, 2, stored.data(), int(stored.size()), SQLITE_STATIC);
            // An empty blob reads as no pointer, which would bind NULL.
            sqlite3_bind_blob(m_keep, 3, storedData.empty() ? "" : storedData.data(),
                int(storedData.size()), SQLITE_STATIC);
            sqlite3_bind_text(m_trim, 1, name.data(), int(name.size()), SQLITE_STATIC);
            if (sqlite3_step(m_keep) != SQLITE_DONE || sqlite3_step(m_trim) != SQLITE_DONE)
                fixture::fail(
                    std::string("the floor's history failed: ") + sqlite3_errmsg(m_history.handle));
            sqlite3_reset(m_keep);
            sqlite3_reset(m_trim);
            exec(m_history.handle, "COMMIT");
        }
    }
    sqlite3_reset(m_read);
}

} // namespace benchdb

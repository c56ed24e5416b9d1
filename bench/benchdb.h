#pragma once

#include "scripttable.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <string_view>

// The script database as the floors reach it: the sqlite3 C API, beside the tool's own
// connection to the same file.
namespace benchdb {

struct Db
{
    sqlite3 *handle = nullptr;
    Db() = default;
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;
    ~Db() { sqlite3_close(handle); }
};

void exec(sqlite3 *db, const char *sql);
sqlite3_stmt *prepare(sqlite3 *db, const char *sql);
void open(Db &db, const std::string &path);
std::string scriptName(int i);
std::unique_ptr<ScriptTable> openTool(const std::string &path);

// "server.db" in `dir` as the tool creates it on a first start (schema, index, journal mode),
// then filled with `count` small scripts through `db`.
std::unique_ptr<ScriptTable> makeDatabase(const std::string &dir, int count, Db &db);

// Adds or replaces one script through the C API.
void putScript(Db &db, const std::string &name, const std::string &source);

std::string journalMode(sqlite3 *db);

// What a floor's store does for the history the tool keeps: inside the store's transaction on
// `scripts`, the stored row is read and compared with what is written, and kept in a history
// file of the floor's own when it differs (insert, then trim to the newest 50).
class History
{
public:
    History(sqlite3 *scripts, const std::string &path);
    ~History();
    History(const History &) = delete;
    History &operator=(const History &) = delete;

    void keepReplaced(std::string_view name, std::string_view source, std::string_view data);

private:
    Db m_history;
    sqlite3_stmt *m_read = nullptr, *m_keep = nullptr, *m_trim = nullptr;
};

} // namespace benchdb

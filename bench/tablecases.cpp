// The script table's cases: a lookup in a large table and the store of a large script.
#include "benchdb.h"
#include "benchenv.h"
#include "fixture.h"

#include "codepage.h"
#include "scripttable.h"

#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>

using namespace benchdb;

CaseResult benchLookup(const BenchEnv &env)
{
    CaseResult r { "lookup",
        "FindScript in a table of 100,000 scripts (per lookup; batches of 2,000)",
        "the same SELECT through the sqlite3 C API, prepared once, source copied out", {}, {},
        2.0 };
    const int count = 100000;
    Db db;
    auto table = makeDatabase(env.workRoot + "/lookup", count, db);
    sqlite3_stmt *select = prepare(db.handle, "SELECT Source FROM Scripts WHERE Name = ?1");

    // The same names in the same order for both; one in ten is not in the table.
    std::mt19937 random(6);
    std::vector<std::string> names;
    std::vector<QString> qnames;
    for (int i = 0; i < 2000; ++i) {
        const int n = int(random() % (count + count / 9));
        names.push_back(scriptName(n));
        qnames.push_back(QString::fromStdString(names.back()));
    }
    std::size_t found = 0, floorFound = 0;
    auto toolBatch = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (const QString &name : qnames) {
            const auto lookup = table->FindScript(name);
            if (!lookup)
                fixture::fail("FindScript failed: " + table->lastError().toStdString());
            found += lookup->found;
        }
        return (std::chrono::steady_clock::now() - start) / qnames.size();
    };
    auto floorBatch = [&] {
        const auto start = std::chrono::steady_clock::now();
        std::string source;
        for (const std::string &name : names) {
            sqlite3_bind_text(select, 1, name.data(), int(name.size()), SQLITE_STATIC);
            const int rc = sqlite3_step(select);
            if (rc == SQLITE_ROW) {
                source.assign(reinterpret_cast<const char *>(sqlite3_column_text(select, 0)),
                    std::size_t(sqlite3_column_bytes(select, 0)));
                ++floorFound;
            } else if (rc != SQLITE_DONE) {
                fixture::fail("the floor's lookup failed");
            }
            sqlite3_reset(select);
        }
        return (std::chrono::steady_clock::now() - start) / names.size();
    };
    for (int i = 0; i < 3; ++i) {
        toolBatch();
        floorBatch();
    }
    if (found != floorFound || found == 0)
        fixture::fail("FindScript and the floor disagree on what the table holds");
    for (int i = 0; i < 40; ++i) {
        if (i % 2) {
            r.tool.add(toolBatch());
            r.floor.add(floorBatch());
        } else {
            r.floor.add(floorBatch());
            r.tool.add(toolBatch());
        }
    }
    sqlite3_finalize(select);
    return r;
}

CaseResult benchStore(const BenchEnv &env)
{
    CaseResult r { "store", "StoreScript of a 1 MB source and 1 MB of data over an existing record",
        "the same row updated through the sqlite3 C API in one transaction, same "
        "journal mode",
        {}, {}, 1.3 };
    Db db;
    auto table = makeDatabase(env.workRoot + "/store", 1000, db);
    r.floorWhat += " (journal_mode=" + journalMode(db.handle)
        + ", synchronous left as the tool "
          "leaves it)";

    std::string source = fixture::scriptText(1024 * 1024 / 44);
    source.resize(1024 * 1024);
    std::string data(1024 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char((i * 7) & 0xff);
    const std::string name = "JOINGAME";
    const std::u16string wideData = codepage::fromAnsi(data);
    const QString record = QString::fromStdString(name) + QChar(0)
        + QString::fromLatin1(source.data(), qsizetype(source.size())) + QChar(0)
        + QString::fromUtf16(wideData.data(), qsizetype(wideData.size()));

    sqlite3_stmt *update
        = prepare(db.handle, "UPDATE Scripts SET Source = ?2, Data = ?3 WHERE Name = ?1");
    sqlite3_stmt *insert = prepare(db.handle, "INSERT INTO Scripts VALUES (?1, ?2, ?3)");
    auto toolStore = [&] {
        const auto start = std::chrono::steady_clock::now();
        if (!table->StoreScript(record))
            fixture::fail("StoreScript failed: " + table->lastError().toStdString());
        return std::chrono::steady_clock::now() - start;
    };
    auto floorStore = [&] {
        const auto start = std::chrono::steady_clock::now();
        exec(db.handle, "BEGIN IMMEDIATE");
        sqlite3_bind_text(update, 1, name.data(), int(name.size()), SQLITE_STATIC);
        sqlite3_bind_text(update, 2, source.data(), int(source.size()), SQLITE_STATIC);
        sqlite3_bind_blob(update, 3, data.data(), int(data.size()), SQLITE_STATIC);
        if (sqlite3_step(update) != SQLITE_DONE)
            fixture::fail(std::string("the floor's update failed: ") + sqlite3_errmsg(db.handle));
        sqlite3_reset(update);
        if (sqlite3_changes(db.handle) == 0) {
            sqlite3_bind_text(insert, 1, name.data(), int(name.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, source.data(), int(source.size()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 3, data.data(), int(data.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                fixture::fail("the floor's insert failed");
            sqlite3_reset(insert);
        }
        exec(db.handle, "COMMIT");
        return std::chrono::steady_clock::now() - start;
    };
    toolStore();
    // The tool stored exactly these bytes: the floor writes the same row.
    {
        sqlite3_stmt *check
            = prepare(db.handle, "SELECT Source, Data FROM Scripts WHERE Name = 'JOINGAME'");
        if (sqlite3_step(check) != SQLITE_ROW
            || std::string(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)),
                   std::size_t(sqlite3_column_bytes(check, 0)))
                != source
            || std::string(static_cast<const char *>(sqlite3_column_blob(check, 1)),
                   std::size_t(sqlite3_column_bytes(check, 1)))
                != data)
            fixture::fail("StoreScript did not store the source and data given");
        sqlite3_finalize(check);
    }
    for (int i = 0; i < 3; ++i) {
        floorStore();
        toolStore();
    }
    for (int i = 0; i < 40; ++i) {
        if (i % 2) {
            r.tool.add(toolStore());
            r.floor.add(floorStore());
        } else {
            r.floor.add(floorStore());
            r.tool.add(toolStore());
        }
    }
    sqlite3_finalize(update);
    sqlite3_finalize(insert);
    return r;
}

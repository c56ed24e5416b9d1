// The script table's cases: a lookup in a large table and the store of a large script.
#include "bench.h"
#include "benchdb.h"
#include "fixture.h"
#include "measure.h"

#include "codepage.h"
#include "scripttable.h"

#include <sqlite3.h>

#include <memory>
#include <random>

using namespace benchdb;

namespace {

struct LookupTable
{
    Db db;
    std::unique_ptr<ScriptTable> table;
    sqlite3_stmt *select = nullptr;
    std::vector<std::string> names;
    std::vector<QString> qnames;
    std::size_t expected = 0; // how many of the names the table holds

    explicit LookupTable(Context &c)
    {
        const int count = int(c.size.value);
        table = makeDatabase(c.dir, count, db);
        select = prepare(db.handle, "SELECT Source FROM Scripts WHERE Name = ?1");
        // The same names in the same order for both; one in ten is not in the table.
        std::mt19937 random(6);
        for (int i = 0; i < 2000; ++i) {
            const int n = int(random() % (count + count / 9));
            names.push_back(scriptName(n));
            qnames.push_back(QString::fromStdString(names.back()));
            expected += n < count;
        }
    }
    ~LookupTable() { sqlite3_finalize(select); }

    void check(std::size_t found, const char *side) const
    {
        if (found != expected || found == 0)
            fixture::fail(std::string(side) + " did not find what the table holds");
    }
};

struct StoreTable
{
    Db db;
    std::unique_ptr<ScriptTable> table;
    std::string name = "JOINGAME", source, data;
    QString record;
    sqlite3_stmt *update = nullptr, *insert = nullptr;
    bool checked = false;

    explicit StoreTable(Context &c)
    {
        table = makeDatabase(c.dir, 1000, db);
        c.note("floor's journal mode: " + journalMode(db.handle)
            + ", synchronous left as the tool leaves it");
        source = fixture::scriptText(int(c.size.value) * 1024 * 1024 / 44);
        source.resize(std::size_t(c.size.value) * 1024 * 1024);
        data.resize(source.size());
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = char((i * 7) & 0xff);
        const std::u16string wideData = codepage::fromAnsi(data);
        record = QString::fromStdString(name) + QChar(0)
            + QString::fromLatin1(source.data(), qsizetype(source.size())) + QChar(0)
            + QString::fromUtf16(wideData.data(), qsizetype(wideData.size()));
        update = prepare(db.handle, "UPDATE Scripts SET Source = ?2, Data = ?3 WHERE Name = ?1");
        insert = prepare(db.handle, "INSERT INTO Scripts VALUES (?1, ?2, ?3)");
    }
    ~StoreTable()
    {
        sqlite3_finalize(update);
        sqlite3_finalize(insert);
    }

    // The tool stored exactly these bytes: the floor writes the same row.
    void check()
    {
        if (checked)
            return;
        checked = true;
        sqlite3_stmt *stmt
            = prepare(db.handle, "SELECT Source, Data FROM Scripts WHERE Name = 'JOINGAME'");
        if (sqlite3_step(stmt) != SQLITE_ROW
            || std::string(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                   std::size_t(sqlite3_column_bytes(stmt, 0)))
                != source
            || std::string(static_cast<const char *>(sqlite3_column_blob(stmt, 1)),
                   std::size_t(sqlite3_column_bytes(stmt, 1)))
                != data)
            fixture::fail("StoreScript did not store the source and data given");
        sqlite3_finalize(stmt);
    }
};

} // namespace

double lookupTool(Context &c)
{
    LookupTable &t = c.state<LookupTable>();
    std::size_t found = 0;
    const auto start = Clock::now();
    for (const QString &name : t.qnames) {
        const auto lookup = t.table->FindScript(name);
        if (!lookup)
            fixture::fail("FindScript failed: " + t.table->lastError().toStdString());
        found += lookup->found;
    }
    const double perLookup = nanosecondsSince(start) / double(t.qnames.size());
    t.check(found, "FindScript");
    return perLookup;
}

double lookupFloor(Context &c)
{
    LookupTable &t = c.state<LookupTable>();
    std::size_t found = 0;
    const auto start = Clock::now();
    std::string source;
    for (const std::string &name : t.names) {
        sqlite3_bind_text(t.select, 1, name.data(), int(name.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(t.select);
        if (rc == SQLITE_ROW) {
            source.assign(reinterpret_cast<const char *>(sqlite3_column_text(t.select, 0)),
                std::size_t(sqlite3_column_bytes(t.select, 0)));
            ++found;
        } else if (rc != SQLITE_DONE) {
            fixture::fail("the floor's lookup failed");
        }
        sqlite3_reset(t.select);
    }
    const double perLookup = nanosecondsSince(start) / double(t.names.size());
    t.check(found, "the floor");
    return perLookup;
}

double storeTool(Context &c)
{
    StoreTable &t = c.state<StoreTable>();
    const auto start = Clock::now();
    if (!t.table->StoreScript(t.record))
        fixture::fail("StoreScript failed: " + t.table->lastError().toStdString());
    const double elapsed = nanosecondsSince(start);
    t.check();
    return elapsed;
}

double storeFloor(Context &c)
{
    StoreTable &t = c.state<StoreTable>();
    const auto start = Clock::now();
    exec(t.db.handle, "BEGIN IMMEDIATE");
    auto bind = [&](sqlite3_stmt *stmt) {
        sqlite3_bind_text(stmt, 1, t.name.data(), int(t.name.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, t.source.data(), int(t.source.size()), SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 3, t.data.data(), int(t.data.size()), SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            fixture::fail(std::string("the floor's store failed: ") + sqlite3_errmsg(t.db.handle));
        sqlite3_reset(stmt);
    };
    bind(t.update);
    if (sqlite3_changes(t.db.handle) == 0)
        bind(t.insert);
    exec(t.db.handle, "COMMIT");
    return nanosecondsSince(start);
}

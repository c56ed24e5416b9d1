// The script table's cases: a lookup in a large table and the store of a large script, on
// SQLite (against the sqlite3 C API) and on PostgreSQL (against libpq prepared statements).
#include "bench.h"
#include "benchdb.h"
#include "fixture.h"
#include "floorrun.h"
#include "measure.h"
#include "pgdb.h"

#include "codepage.h"
#include "scripttable.h"

#include <sqlite3.h>

#include <memory>
#include <random>
#include <string_view>

namespace {

std::unique_ptr<ScriptTable> openToolTable(const std::string &database)
{
    QString error;
    auto table = ScriptTable::open(QString::fromStdString(database), &error);
    if (!table)
        fixture::fail("the script table does not open: " + error.toStdString());
    return table;
}

// ---- lookup ------------------------------------------------------------------------------

// The names both sides look up, in the same order; one in ten is not in the table.
struct Names
{
    std::vector<std::string> names;
    std::vector<QString> qnames;
    std::size_t expected = 0; // how many of them the table holds

    // The fixed seed gives the same names for the same arguments. Numbers from `rows` upwards are
    // misses: with 1000 rows, n lies in 0..1110 and 111 of those 1111 values are absent. Names may
    // repeat, and `expected` counts each occurrence. `rows` must be positive, or the modulo
    // divides by zero; below 9 there are no misses.
    Names(int rows, int count)
    {
        std::mt19937 random(6);
        for (int i = 0; i < count; ++i) {
            const int n = int(random() % (rows + rows / 9));
            names.push_back(benchdb::scriptName(n));
            qnames.push_back(QString::fromStdString(names.back()));
            expected += n < rows;
        }
    }

    // A count of zero fails even when it was expected, so a run in which no name hit a row cannot
    // pass as a result.
    void check(std::size_t found, const char *side) const
    {
        if (found != expected || found == 0)
            fixture::fail(std::string(side) + " did not find what the table holds");
    }
};

// Returns nanoseconds per lookup. An empty optional is a failed query, while one with `found`
// unset is an ordinary miss. The names were converted to QString beforehand and the count is
// compared after the clock is read, so neither is in the figure.
double toolLookups(ScriptTable &table, const Names &n)
{
    std::size_t found = 0;
    const auto start = Clock::now();
    for (const QString &name : n.qnames) {
        const std::optional<ScriptLookup> lookup = table.FindScript(name);
        if (!lookup)
            fixture::fail("FindScript failed: " + table.lastError().toStdString());
        found += lookup->found;
    }
    const double perLookup = nanosSince(start) / double(n.qnames.size());
    n.check(found, "FindScript");
    return perLookup;
}

// Serves both sides of the SQLite lookup: the tool goes through `table`, the floor through
// `select` on `db`, and both walk the same names. The destructor's body finalizes the statement,
// and so does it before `db` is destroyed.
struct SqliteLookup
{
    benchdb::Db db;
    std::unique_ptr<ScriptTable> table;
    sqlite3_stmt *select = nullptr;
    Names names;

    explicit SqliteLookup(Context &c)
        : names(int(c.size.value), 2000)
    {
        // makeDatabase also fills `db`, so the statement can be prepared only after it.
        table = benchdb::makeDatabase(c.dir, int(c.size.value), db);
        select = benchdb::prepare(db.handle, "SELECT Source FROM Scripts WHERE Name = ?1");
    }
    ~SqliteLookup() { sqlite3_finalize(select); }
};

// Fills the tool's table on the server: dropped, made again by the tool as on a first start,
// then `count` scripts through COPY.
std::unique_ptr<ScriptTable> makePgTable(const std::string &url, pgdb::Connection &db, int count)
{
    db.exec("DROP TABLE IF EXISTS Scripts");
    auto table = openToolTable(url);
    std::string rows;
    for (int i = 0; i < count; ++i) {
        rows += benchdb::scriptName(i);
        rows += '\t';
        // Tabs and line ends separate COPY's columns and rows, so the script text has to be
        // escaped. The first argument cycles through 8 to 16 as i grows.
        pgdb::appendCopyText(rows, fixture::scriptText(8 + i % 9, i));
        // The literal yields a tab, two backslashes and an x. COPY reads the doubled backslash as
        // one, which leaves the prefix of bytea's hex form.
        rows += "\t\\\\x";
        static const char hex[] = "0123456789abcdef";
        // Each byte is the low eight bits of i as two hex digits: row 300 (0x12c) gets 64 + 300 %
        // 64 = 108 bytes of 2c.
        for (int b = 0; b < 64 + i % 64; ++b) {
            rows += hex[(i >> 4) & 0xf];
            rows += hex[i & 0xf];
        }
        rows += '\n';
    }
    pgdb::check(
        PQexec(db.handle(), "COPY Scripts (Name, Source, Data) FROM STDIN"), PGRES_COPY_IN, "COPY");
    if (PQputCopyData(db.handle(), rows.data(), int(rows.size())) != 1
        || PQputCopyEnd(db.handle(), nullptr) != 1)
        fixture::fail("cannot fill the PostgreSQL table");
    // The server's verdict on the whole load comes only here; the two calls above report that the
    // data was sent, not that the rows were accepted.
    PGresult *done = PQgetResult(db.handle());
    pgdb::check(done, PGRES_COMMAND_OK, "COPY");
    PQclear(done);
    // Gives the planner statistics on the freshly filled table before the floor prepares
    // statements on it.
    db.exec("ANALYZE Scripts");
    return table;
}

// The floor's connection `db` stands beside the one the tool opens for `table`. makePgTable drops
// and recreates Scripts, so it comes before any statement on that table is prepared. The prepared
// name "lookup" belongs to this connection's session and is what pgLookupFloor executes.
struct PgLookup
{
    pgdb::Connection db;
    std::unique_ptr<ScriptTable> table;
    Names names;

    explicit PgLookup(Context &c)
        : db(c.env.postgresUrl)
        , names(int(c.size.value), 500)
    {
        table = makePgTable(c.env.postgresUrl, db, int(c.size.value));
        PGresult *prepared = PQprepare(
            db.handle(), "lookup", "SELECT Source FROM Scripts WHERE Name = $1", 1, nullptr);
        pgdb::check(prepared, PGRES_COMMAND_OK, "prepare");
        PQclear(prepared);
        c.note("PostgreSQL " + db.serverVersion() + ", libpq " + std::to_string(PQlibVersion()));
        noteTextLookups(c);
    }

    // Qt's PostgreSQL driver runs a prepared query as EXECUTE with its values written into the
    // statement's text; the same through libpq shows what that way costs.
    void noteTextLookups(Context &c)
    {
        db.exec("PREPARE textlookup (text) AS SELECT Source FROM Scripts WHERE Name = $1");
        // Each of the five rounds gives one mean per lookup. The median of these goes into a note,
        // not into the row's figures.
        Samples perLookup;
        for (int round = 0; round < 5; ++round) {
            const auto start = Clock::now();
            for (const std::string &name : names.names) {
                // PQescapeLiteral returns the name with its quotes, so none are added below, and
                // its buffer must be released with PQfreemem.
                char *literal = PQescapeLiteral(db.handle(), name.data(), name.size());
                PGresult *r = PQexec(
                    db.handle(), ("EXECUTE textlookup (" + std::string(literal) + ")").c_str());
                PQfreemem(literal);
                pgdb::check(r, PGRES_TUPLES_OK, "EXECUTE");
                PQclear(r);
            }
            perLookup.add(nanosSince(start) / double(names.names.size()));
        }
        c.note("the same lookups as EXECUTE with the name in the text, as Qt's driver sends them: "
            + formatDuration(perLookup.median()) + " per lookup");
    }
};

// ---- store -------------------------------------------------------------------------------

// A record text (name NUL source NUL data) as Ok hands it over: a source of `mb` MB and as
// many bytes of compiled output, every byte value.
struct Record
{
    std::string name = "JOINGAME", source, data;
    QString text;

    // Builds the same content twice: as bytes for the read-back checks and as one text for the
    // stores. For mb = 1 the text has 8 + 1 + 1048576 + 1 + 1048576 = 2097162 characters.
    explicit Record(long mb)
    {
        source = fixture::scriptText(int(mb * 1024 * 1024 / 44));
        source.resize(std::size_t(mb) * 1024 * 1024);
        data.resize(source.size());
        // 7 shares no factor with 256, so any 256 consecutive bytes hold each value once: 0, 7, 14
        // and so on, with i = 37 giving 259 & 0xff = 3.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = char((i * 7) & 0xff);
        text = QString::fromStdString(name) + QChar(0)
            + QString::fromLatin1(source.data(), qsizetype(source.size())) + QChar(0);
        text.reserve(text.size() + qsizetype(data.size()));
        for (const char b : data)
            text += QChar(floorrun::ansiChar(static_cast<unsigned char>(b)));
    }
};

// What a store's floor does first with the record text: its three parts, the source as
// UTF-8 and the data as the bytes its characters stand for.
struct RecordParts
{
    QByteArray name, source;
    floorrun::Bytes data;

    // Only the first two zero characters separate parts; what follows the second is data, whatever
    // it contains. For "AB", zero, "src", zero, data: p1 is 2, p2 is 6, the source is the 3
    // characters from position 3, and the data starts at 7. Both separators must be present, or
    // the positions passed to first and sliced are invalid.
    explicit RecordParts(const QString &record)
    {
        const QStringView text(record);
        const qsizetype p1 = text.indexOf(QChar(0));
        const qsizetype p2 = text.indexOf(QChar(0), p1 + 1);
        name = text.first(p1).toUtf8();
        source = text.sliced(p1 + 1, p2 - p1 - 1).toUtf8();
        const QStringView chars = text.sliced(p2 + 1);
        // One UTF-16 unit becomes one byte, so the size is known ahead. The array starts
        // uninitialised and the loop below fills all of it.
        data.data.reset(new char[std::size_t(chars.size())]);
        data.size = std::size_t(chars.size());
        const unsigned char *table = floorrun::ansiTable();
        char *out = data.data.get();
        for (const QChar c : chars)
            *out++ = char(table[c.unicode()]);
    }
};

// Times StoreScript from the joined record text, with whatever splitting and conversion it does
// inside. The floors match this by building RecordParts after starting their own clock.
double toolStore(ScriptTable &table, const Record &r)
{
    const auto start = Clock::now();
    if (!table.StoreScript(r.text))
        fixture::fail("StoreScript failed: " + table.lastError().toStdString());
    return nanosSince(start);
}

// The tool writes through `table`, the floor through `update`, `insert` and `history` on `db`. The
// two flags let the read-back check run once for each side.
struct SqliteStore
{
    benchdb::Db db;
    std::unique_ptr<ScriptTable> table;
    Record record;
    sqlite3_stmt *update = nullptr, *insert = nullptr;
    std::unique_ptr<benchdb::History> history;
    bool toolChecked = false, floorChecked = false;

    explicit SqliteStore(Context &c)
        : record(c.size.value)
    {
        table = benchdb::makeDatabase(c.dir, 1000, db);
        // Both statements number name, source and data 1, 2 and 3, so storeFloor can bind either
        // with the same code.
        update = benchdb::prepare(
            db.handle, "UPDATE Scripts SET Source = ?2, Data = ?3 WHERE Name = ?1");
        insert = benchdb::prepare(db.handle, "INSERT INTO Scripts VALUES (?1, ?2, ?3)");
        // The tool keeps what a store replaces in a history file of its own; so does the floor.
        history = std::make_unique<benchdb::History>(db.handle, c.dir + "/floor-history.sqlite");
        c.note("journal mode " + benchdb::journalMode(db.handle)
            + " (the tool's, on a file it made), synchronous as the tool leaves it");
        noteDataConversion(c);
    }

    // The data's characters to bytes, the platform's way (what StoreScript uses) and the
    // floor's table, each alone.
    void noteDataConversion(Context &c)
    {
        const QStringView text(record.text);
        const qsizetype p1 = text.indexOf(QChar(0));
        const QStringView chars = text.sliced(text.indexOf(QChar(0), p1 + 1) + 1);
        const std::u16string_view units(
            reinterpret_cast<const char16_t *>(chars.utf16()), std::size_t(chars.size()));
        // Holds one byte for each UTF-16 unit and is allocated before the clock starts.
        std::string out(units.size(), '\0');
        Samples platform, table;
        for (int i = 0; i < 5; ++i) {
            auto start = Clock::now();
            codepage::toAnsi(units, out.data());
            platform.add(nanosSince(start));
            start = Clock::now();
            // This timing covers more than the data: the search for the separators, both UTF-8
            // conversions and the allocation are in it too.
            const RecordParts parts(record.text);
            table.add(nanosSince(start));
        }
        c.note("the data's characters to bytes: codepage::toAnsi "
            + formatDuration(platform.median())
            + "; the floor's whole split and conversion of the record "
            + formatDuration(table.median()));
    }
    ~SqliteStore()
    {
        // The history was made on db.handle, so it is released while that connection still exists;
        // `db` is the first member and therefore destroyed last.
        history.reset();
        for (sqlite3_stmt *stmt : { update, insert })
            sqlite3_finalize(stmt);
    }

    // The row holds the record's source and data; then it is changed, so that the next
    // store must write.
    void check(bool &checked, const char *side)
    {
        // `checked` is the calling side's own flag: its first store is read back, and later ones
        // return here.
        if (checked)
            return;
        checked = true;
        sqlite3_stmt *stmt = benchdb::prepare(
            db.handle, "SELECT Source, Data FROM Scripts WHERE Name = 'JOINGAME'");
        // Compared by length, not as C strings, because the data contains zero bytes. The column
        // pointers die with the statement, so the comparison comes before the finalize.
        if (sqlite3_step(stmt) != SQLITE_ROW
            || std::string_view(static_cast<const char *>(sqlite3_column_blob(stmt, 0)),
                   std::size_t(sqlite3_column_bytes(stmt, 0)))
                != record.source
            || std::string_view(static_cast<const char *>(sqlite3_column_blob(stmt, 1)),
                   std::size_t(sqlite3_column_bytes(stmt, 1)))
                != record.data)
            fixture::fail(std::string(side) + " did not store the source and data given");
        sqlite3_finalize(stmt);
        benchdb::exec(
            db.handle, "UPDATE Scripts SET Source = 'x', Data = X'' WHERE Name = 'JOINGAME'");
    }
};

// The PostgreSQL counterpart of SqliteStore, with one prepared upsert in place of the update and
// insert pair. Scripts must exist before that is prepared, so makePgTable runs first.
struct PgStore
{
    pgdb::Connection db;
    std::unique_ptr<ScriptTable> table;
    Record record;
    bool toolChecked = false, floorChecked = false;

    explicit PgStore(Context &c)
        : db(c.env.postgresUrl)
        , record(c.size.value)
    {
        table = makePgTable(c.env.postgresUrl, db, 1000);
        // A row or table lock of the game server's is waited for, as the tool waits.
        db.exec("SET lock_timeout = 5000");
        // ON CONFLICT (Name) needs a unique index or constraint on Name in the table the tool
        // made. Sent alone, the statement is its own transaction, so the floor needs no BEGIN or
        // COMMIT.
        PGresult *prepared = PQprepare(db.handle(), "store",
            "INSERT INTO Scripts (Name, Source, Data) VALUES ($1, $2, $3) "
            "ON CONFLICT (Name) DO UPDATE SET Source = EXCLUDED.Source, Data = EXCLUDED.Data",
            3, nullptr);
        pgdb::check(prepared, PGRES_COMMAND_OK, "prepare");
        PQclear(prepared);
        noteTextStores(c);
    }

    // The same store with the values written into the statement's text, the data escaped as
    // bytea text, as Qt's PostgreSQL driver sends them.
    void noteTextStores(Context &c)
    {
        db.exec("PREPARE textstore (text, text, bytea) AS INSERT INTO Scripts (Name, Source, "
                "Data) VALUES ($1, $2, $3) ON CONFLICT (Name) DO UPDATE SET Source = "
                "EXCLUDED.Source, Data = EXCLUDED.Data");
        Samples stores;
        for (int round = 0; round < 5; ++round) {
            const auto start = Clock::now();
            // The split is timed here as it is in pgStoreFloor, so the two figures can be
            // compared.
            const RecordParts parts(record.text);
            char *name = PQescapeLiteral(
                db.handle(), parts.name.constData(), std::size_t(parts.name.size()));
            char *source = PQescapeLiteral(
                db.handle(), parts.source.constData(), std::size_t(parts.source.size()));
            std::size_t escapedLength = 0;
            unsigned char *data = PQescapeByteaConn(db.handle(),
                reinterpret_cast<const unsigned char *>(parts.data.data.get()), parts.data.size,
                &escapedLength);
            // PQescapeLiteral has already quoted name and source, while PQescapeByteaConn returns
            // bare text, so only the data gets quotes here. The string copies all three, which
            // lets the buffers go before the statement runs.
            const std::string sql = std::string("EXECUTE textstore (") + name + ", " + source
                + ", '" + reinterpret_cast<const char *>(data) + "')";
            PQfreemem(name);
            PQfreemem(source);
            PQfreemem(data);
            PGresult *r = PQexec(db.handle(), sql.c_str());
            pgdb::check(r, PGRES_COMMAND_OK, "EXECUTE");
            PQclear(r);
            stores.add(nanosSince(start));
        }
        c.note("the same store as EXECUTE with the values in the text (the data as escaped "
               "bytea), as Qt's driver sends them: "
            + formatDuration(stores.median()));
    }

    void check(bool &checked, const char *side)
    {
        if (checked)
            return;
        checked = true;
        const char *name = "JOINGAME";
        // The final 1 asks for binary results: Data arrives as raw bytes that can be compared with
        // record.data, not as bytea's text form.
        PGresult *r = PQexecParams(db.handle(), "SELECT Source, Data FROM Scripts WHERE Name = $1",
            1, nullptr, &name, nullptr, nullptr, 1);
        pgdb::check(r, PGRES_TUPLES_OK, "read back");
        if (PQntuples(r) != 1
            || std::string_view(PQgetvalue(r, 0, 0), std::size_t(PQgetlength(r, 0, 0)))
                != record.source
            || std::string_view(PQgetvalue(r, 0, 1), std::size_t(PQgetlength(r, 0, 1)))
                != record.data)
            fixture::fail(std::string(side) + " did not store the source and data given");
        PQclear(r);
        db.exec("UPDATE Scripts SET Source = 'x', Data = '' WHERE Name = 'JOINGAME'");
    }
};

} // namespace

double lookupTool(Context &c)
{
    SqliteLookup &s = c.state<SqliteLookup>();
    return toolLookups(*s.table, s.names);
}

// The same lookups with the bare C API: bind, one step, copy the source out, reset. SQLITE_DONE is
// a miss and stays uncounted; any other code except SQLITE_ROW is a failure.
double lookupFloor(Context &c)
{
    SqliteLookup &s = c.state<SqliteLookup>();
    std::size_t found = 0;
    std::string source;
    const auto start = Clock::now();
    for (const std::string &name : s.names.names) {
        // SQLITE_STATIC makes SQLite read the name in place, which holds because s.names outlives
        // the loop.
        sqlite3_bind_text(s.select, 1, name.data(), int(name.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(s.select);
        if (rc == SQLITE_ROW) {
            // Copied before the reset, which invalidates the column's pointer. The string lives
            // outside the loop, so its buffer can be reused.
            source.assign(static_cast<const char *>(sqlite3_column_blob(s.select, 0)),
                std::size_t(sqlite3_column_bytes(s.select, 0)));
            ++found;
        } else if (rc != SQLITE_DONE) {
            fixture::fail("the floor's lookup failed");
        }
        // Without the reset, the next bind on this statement would be refused.
        sqlite3_reset(s.select);
    }
    const double perLookup = nanosSince(start) / double(s.names.names.size());
    s.names.check(found, "the floor");
    return perLookup;
}

double pgLookupTool(Context &c)
{
    PgLookup &s = c.state<PgLookup>();
    return toolLookups(*s.table, s.names);
}

// Runs the statement PgLookup prepared, one round trip per name. The value is zero-terminated
// text, so no lengths are passed; a result without rows is a miss.
double pgLookupFloor(Context &c)
{
    PgLookup &s = c.state<PgLookup>();
    std::size_t found = 0;
    std::string source;
    const auto start = Clock::now();
    for (const std::string &name : s.names.names) {
        const char *value = name.c_str();
        PGresult *r = PQexecPrepared(s.db.handle(), "lookup", 1, &value, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK)
            pgdb::check(r, PGRES_TUPLES_OK, "the floor's lookup");
        if (PQntuples(r) == 1) {
            source.assign(PQgetvalue(r, 0, 0), std::size_t(PQgetlength(r, 0, 0)));
            ++found;
        }
        PQclear(r);
    }
    const double perLookup = nanosSince(start) / double(s.names.names.size());
    s.names.check(found, "the floor");
    return perLookup;
}

double storeTool(Context &c)
{
    SqliteStore &s = c.state<SqliteStore>();
    const double elapsed = toolStore(*s.table, s.record);
    // Runs after the elapsed time is taken, so reading the row back never counts.
    s.check(s.toolChecked, "StoreScript");
    return elapsed;
}

// Splits the record, then in one transaction hands the new values to the history, updates the row,
// and inserts it if there was none. The clock runs from the split to the end of COMMIT, so the
// cost of making the store durable is included.
double storeFloor(Context &c)
{
    SqliteStore &s = c.state<SqliteStore>();
    const auto start = Clock::now();
    const RecordParts parts(s.record.text);
    sqlite3 *db = s.db.handle;
    // IMMEDIATE takes the write lock at once, so no other connection can change the row between
    // the history step and the update.
    benchdb::exec(db, "BEGIN IMMEDIATE");
    // Must come before the update, while the row still holds what is about to be replaced.
    s.history->keepReplaced({ parts.name.constData(), std::size_t(parts.name.size()) },
        { parts.source.constData(), std::size_t(parts.source.size()) },
        { parts.data.data.get(), parts.data.size });
    // The bindings point into `parts` and survive the reset, so each run binds all three again
    // before it steps.
    auto run = [&](sqlite3_stmt *stmt) {
        sqlite3_bind_text(stmt, 1, parts.name.constData(), int(parts.name.size()), SQLITE_STATIC);
        sqlite3_bind_text(
            stmt, 2, parts.source.constData(), int(parts.source.size()), SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 3, parts.data.data.get(), int(parts.data.size), SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            fixture::fail(std::string("the floor's store failed: ") + sqlite3_errmsg(db));
        sqlite3_reset(stmt);
    };
    run(s.update);
    // sqlite3_changes counts matched rows even when their values stay the same, so 0 means that no
    // script has this name.
    if (sqlite3_changes(db) == 0)
        run(s.insert);
    benchdb::exec(db, "COMMIT");
    const double elapsed = nanosSince(start);
    s.check(s.floorChecked, "the floor");
    return elapsed;
}

double pgStoreTool(Context &c)
{
    PgStore &s = c.state<PgStore>();
    const double elapsed = toolStore(*s.table, s.record);
    s.check(s.toolChecked, "StoreScript");
    return elapsed;
}

double pgStoreFloor(Context &c)
{
    PgStore &s = c.state<PgStore>();
    const auto start = Clock::now();
    const RecordParts parts(s.record.text);
    const char *values[3]
        = { parts.name.constData(), parts.source.constData(), parts.data.data.get() };
    // libpq ignores the lengths of text values and reads them up to the terminating zero, which
    // QByteArray supplies. The binary data, which may contain zeros, depends on its length.
    const int lengths[3]
        = { int(parts.name.size()), int(parts.source.size()), int(parts.data.size) };
    const int formats[3] = { 0, 0, 1 }; // the data as binary, not escaped
    PGresult *r = PQexecPrepared(s.db.handle(), "store", 3, values, lengths, formats, 0);
    pgdb::check(r, PGRES_COMMAND_OK, "the floor's store");
    PQclear(r);
    const double elapsed = nanosSince(start);
    s.check(s.floorChecked, "the floor");
    return elapsed;
}

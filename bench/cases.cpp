// The table of cases: the one place where a case, its sizes and its goal are written (the
// docs cite it). A case joins with one entry here and its two functions; docs/benchmarks.md
// says how.
#include "bench.h"

// The sides, each defined in the file of its case (a file named *cases.cpp joins the build by
// itself).
double compileTool(Context &c);
// The compile pair serves both the plain round trip and the one in a 1 GiB process; those cases
// differ in inLargeProcess and in their rows, not in the functions, so a change to either side
// moves both. The Size gives the source's lines as value and the include's lines as second.
double compileFloor(Context &c);

// For TEST the value is the number of source lines. The editors of both sides are opened once and
// kept for the row, so a repetition is just the click and what follows it.
double testTool(Context &c);
double testFloor(Context &c);
double okTool(Context &c);
double okFloor(Context &c);
// For opening, the value is the number of lines and also the number of text blocks the opened
// editor must show. benchdb has an openTool of its own that takes a path; where both are visible,
// the parameter type tells them apart.
double openTool(Context &c);
double openFloor(Context &c);
// For typing, the value is the key itself, 'x' or a tab, and second is the number of lines in the
// open script.
double typeTool(Context &c);
double typeFloor(Context &c);

// The lookup figures are per lookup. Case has no field for a divisor, so a side that goes through
// many names has to divide its time itself before returning it.
double lookupTool(Context &c);
double lookupFloor(Context &c);
double storeTool(Context &c);
double storeFloor(Context &c);
// Both PostgreSQL cases name noPostgres as their unavailable check, so these four sides may count
// on a postgresUrl that is not empty.
double pgLookupTool(Context &c);
double pgLookupFloor(Context &c);
double pgStoreTool(Context &c);
double pgStoreFloor(Context &c);

// The start case has a single row with an empty label and the value 0, as there is no size to
// vary.
double startTool(Context &c);
double startFloor(Context &c);

// For memory, the value picks the step after which the peak is read: 1 after opening, 2 after
// TEST, 3 after Ok; second is the number of lines. The result is in bytes, as the case sets
// Unit::Memory, and with a fresh process per repetition it has no warm-up.
double memoryTool(Context &c);
double memoryFloor(Context &c);
// The child functions have the signature of ChildMode::main, not of Side: they get the environment
// and one text argument, and are reached by name through childModes().
int memoryToolChild(const BenchEnv &env, const std::string &argument);
int memoryFloorChild(const BenchEnv &env, const std::string &argument);

// The value is the number of scripts and the figure is per script: 10,000 scripts done in 20
// seconds must come out as 2 ms, in nanoseconds.
double recompileTool(Context &c);
double recompileFloor(Context &c);
int recompileFloorChild(const BenchEnv &env, const std::string &argument);
// In the jobs rows second is the number of jobs, and 0 stands for all jobs, so it cannot be used
// as a divisor as it is.
double recompileJobsTool(Context &c);
double recompileJobsFloor(Context &c);
int recompileJobsFloorChild(const BenchEnv &env, const std::string &argument);
int recompileFloorPartChild(const BenchEnv &env, const std::string &argument);
// The Wine rows are read like the jobs rows, value for the scripts and second for the jobs, but
// none of them uses 0.
double wineRecompileTool(Context &c);
double wineRecompileFloor(Context &c);
// Fills Case::unavailable: an empty string lets the case run, and other text is the reason the
// report gives instead of the row.
std::string noWine64(const BenchEnv &env);

namespace {

// Looks only at whether an address was given and does not connect, so a database that cannot be
// reached shows up first in the sides themselves.
std::string noPostgres(const BenchEnv &env)
{
    return env.postgresUrl.empty() ? "no PostgreSQL database (TERVALE_BENCH_PG_URL)" : "";
}

} // namespace

// The table is built on the first call and lives until the program ends, so Context can keep
// references to a Case and a Size in it. The designated initializers must follow the order of the
// members in Case, or the table does not compile. What an entry leaves out takes the default from
// bench.h: the typing case gives no warmup and so gets 3, and the lookup case gives no seconds and
// so gets 40.
const std::vector<Case> &benchCases()
{
    // Sizes: { label, value the sides read, rounds, second value }.
    static const std::vector<Case> cases = {
        {
            .name = "compile round trip",
            .sizes = { { "2,000-line source, 300-line include", 2000, 300, 300 },
                { "5 MB source, 5 MB include", 111000, 60, 111000 } },
            .goal = 1.05,
            .tool = compileTool,
            .floor = compileFloor,
            .toolDoes = "RunCompiler, hidden, in a directory with NORV.EXE and NORV.INC; "
                        "outcome Compiled, the output's bytes",
            .floorDoes = "the contract's file work in plain POSIX calls (bench/floorrun.cpp): "
                         "list, remove stale log and output, stage, write and read back "
                         "COMPILE.BAT, spawn, wait, list, read log and output, delete the batch",
            .warmup = 10,
        },
        {
            .name = "compile round trip, 1 GiB process",
            .sizes = { { "2,000-line source, 300-line include", 2000, 300, 300 } },
            .goal = 1.05,
            .tool = compileTool,
            .floor = compileFloor,
            .toolDoes = "the round trip's, in a process holding 1 GiB of touched memory",
            .floorDoes = "the round trip's, in the same process",
            .warmup = 10,
            .inLargeProcess = true,
        },
        {
            .name = "TEST end to end",
            .sizes = { { "10k lines", 10000, 30 }, { "100k lines", 100000, 20 },
                { "1M lines", 1000000, 10 } },
            .goal = 1.15,
            .tool = testTool,
            .floor = testFloor,
            .toolDoes = "the open editor's TEST clicked, the compiler reporting an error on the "
                        "last line, to the message box's first paint (the line selected)",
            .floorDoes = "a bare QPlainTextEdit in a QDialog: its raw text to script.bas, the "
                         "floor's compiler run, the line selected, a QMessageBox painted",
            .warmup = 2,
        },
        {
            .name = "Ok end to end",
            .sizes = { { "1+1 MB", 1, 20 }, { "10+10 MB", 10, 10 }, { "50+50 MB", 50, 5 } },
            .goal = 1.20,
            .tool = okTool,
            .floor = okFloor,
            .toolDoes = "the open editor's Ok clicked, the compiler writing as many bytes as "
                        "the source, until the editor is gone and the row committed",
            .floorDoes = "the bare editor: raw text to script.bas, the floor's run, source as "
                         "UTF-8; BEGIN IMMEDIATE, the stored row read and compared (kept in a "
                         "history file when it differs), the output's bytes into the row "
                         "(sqlite3 C API), closed",
            .warmup = 1,
            .growth = Growth { 10, 50, 1.10 },
        },
        {
            .name = "open",
            .sizes = { { "10k lines", 10000, 30 }, { "100k lines", 100000, 12 },
                { "1M lines", 1000000, 5 } },
            .goal = 1.15,
            .tool = openTool,
            .floor = openFloor,
            .toolDoes = "the launcher's click, its prompt answered the moment it shows, to the "
                        "end of the code box's first paint; the source from the table",
            .floorDoes = "a button's click: a QInputDialog answered, the source through the "
                         "sqlite3 C API, a QPlainTextEdit in a QDialog, to its first paint",
            .warmup = 1,
        },
        {
            .name = "typing, 1M lines",
            .sizes = { { "a character", 'x', 100, 1000000 }, { "a Tab", '\t', 100, 1000000 } },
            .goal = 1.10,
            .tool = typeTool,
            .floor = typeFloor,
            .toolDoes = "a key clicked into the open editor's code box (a Tab gives three "
                        "blanks), to the end of the box's repaint",
            .floorDoes = "the same key into the bare editor (its Tab made three blanks by an "
                         "event filter), to the end of its repaint",
        },
        {
            .name = "lookup, SQLite",
            .sizes = { { "100k rows", 100000, 40 } },
            .goal = 1.5,
            .tool = lookupTool,
            .floor = lookupFloor,
            .toolDoes = "FindScript of 2,000 names, one in ten absent (per lookup)",
            .floorDoes = "the same SELECT through the sqlite3 C API, prepared once, the source "
                         "copied out",
        },
        {
            .name = "store, SQLite",
            .sizes = { { "1+1 MB", 1, 40 } },
            .goal = 1.3,
            .tool = storeTool,
            .floor = storeFloor,
            .toolDoes = "StoreScript of a record text (1 MB source, 1 MB data) over an existing "
                        "record",
            .floorDoes = "the record text split, source to UTF-8, data to bytes; BEGIN "
                         "IMMEDIATE, the stored row read and compared (kept in a history file "
                         "when it differs), UPDATE (INSERT when absent), COMMIT through the "
                         "sqlite3 C API on the same file",
        },
        {
            .name = "lookup, PostgreSQL",
            .sizes = { { "100k rows", 100000, 20 } },
            .goal = 1.5,
            .tool = pgLookupTool,
            .floor = pgLookupFloor,
            .toolDoes = "FindScript of 500 names, one in ten absent (per lookup)",
            .floorDoes = "the same SELECT as a libpq prepared statement, the source copied out",
            .unavailable = noPostgres,
        },
        {
            .name = "store, PostgreSQL",
            .sizes = { { "1+1 MB", 1, 30 } },
            .goal = 1.3,
            .tool = pgStoreTool,
            .floor = pgStoreFloor,
            .toolDoes = "StoreScript of the same record text over an existing record",
            .floorDoes = "the record text split and converted; one prepared INSERT ... ON "
                         "CONFLICT (Name) DO UPDATE through libpq, the data sent as binary",
            .unavailable = noPostgres,
        },
        {
            .name = "start",
            .sizes = { { "", 0, 30 } },
            .goal = 1.15,
            .tool = startTool,
            .floor = startFloor,
            .toolDoes = "the shipped tervale-script-editor in a directory with a server.db, "
                        "spawn to the end of the launcher's first paint",
            .floorDoes = "bench-start-floor, a minimal Qt program showing one button, spawn to "
                         "the end of its first paint (both ended by the same preloaded hook)",
        },
        {
            .name = "peak memory, 1M lines",
            .sizes = { { "after open", 1, 2, 1000000 }, { "after TEST", 2, 2, 1000000 },
                { "after Ok", 3, 2, 1000000 } },
            .goal = 1.20,
            .tool = memoryTool,
            .floor = memoryFloor,
            .toolDoes = "a fresh process: the launcher opens the script, TEST (an error on the "
                        "last line), Ok (output as large as the source); peak RSS after the step",
            .floorDoes = "a fresh process doing the same with the bare launcher and editor; "
                         "peak RSS after the step",
            .unit = Unit::Memory,
            .warmup = 0,
        },
        {
            .name = "recompile",
            .sizes = { { "10,000 scripts", 10000, 3 } },
            .goal = 1.2,
            .tool = recompileTool,
            .floor = recompileFloor,
            .toolDoes = "the shipped tervale-script-editor recompile --quiet over a table of "
                        "10,000 stored scripts (per script)",
            .floorDoes = "a fresh process running the compiler bridge's round trip on the same "
                         "10,000 sources in the same directory (per script)",
            .warmup = 1,
            .seconds = 200,
        },
        {
            .name = "recompile on every core",
            .sizes
            = { { "10,000 scripts, 1 job", 10000, 3, 1 }, { "10,000 scripts, 4 jobs", 10000, 5, 4 },
                { "10,000 scripts, all jobs", 10000, 5, 0 } },
            .goal = 1.2,
            .tool = recompileJobsTool,
            .floor = recompileJobsFloor,
            .toolDoes = "the shipped tervale-script-editor recompile --quiet --jobs N over a "
                        "table of 10,000 stored scripts (per script)",
            .floorDoes = "the same 10,000 round trips of the compiler bridge split over N fresh "
                         "processes, each in a directory of its own, started together by one "
                         "process (per script)",
            .warmup = 1,
            .seconds = 200,
        },
        {
            .name = "recompile through Wine",
            .sizes
            = { { "1,000 scripts, 1 job", 1000, 3, 1 }, { "1,000 scripts, 4 jobs", 1000, 3, 4 } },
            .goal = 1.2,
            .tool = wineRecompileTool,
            .floor = wineRecompileFloor,
            .toolDoes = "the shipped recompile --quiet --jobs N, NORV.EXE the stand-in built for "
                        "64-bit Windows, one warm Wine prefix (per script)",
            .floorDoes
            = "the same 1,000 round trips through the bridge and Wine split over N fresh "
              "processes, each in a directory of its own (per script)",
            .warmup = 1,
            .seconds = 300,
            .unavailable = noWine64,
        },
    };
    return cases;
}

// Maps the name given after --child to the function that runs in the child. A side that starts a
// child has to pass exactly one of these names, so renaming an entry means changing its caller
// too. Like the case table, the list is built once and the reference stays valid.
const std::vector<ChildMode> &childModes()
{
    static const std::vector<ChildMode> modes = {
        { "memory-tool", memoryToolChild },
        { "memory-floor", memoryFloorChild },
        { "recompile-floor", recompileFloorChild },
        { "recompile-jobs-floor", recompileJobsFloorChild },
        { "recompile-floor-part", recompileFloorPartChild },
    };
    return modes;
}

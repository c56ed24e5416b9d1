// The table of cases: the one place where a case, its sizes and its goal are written.
// docs/benchmarks.md says how to add one.
#include "bench.h"
#include "sides.h"

const std::vector<Case> &benchCases()
{
    static const std::vector<Case> cases = {
        {
            .name = "compile round trip",
            .sizes = { { "", 0, 300 } },
            .goal = 1.10,
            .tool = roundTripTool,
            .floor = roundTripFloor,
            .toolDoes = "RunCompiler, hidden, 3-line include, 3-line source, outcome Compiled",
            .floorDoes = "posix_spawn + waitpid of the same compiler program, same arguments",
            .warmup = 20,
        },
        {
            .name = "compile round trip, 1 GiB process",
            .sizes = { { "", 0, 300 } },
            .goal = 1.10,
            .tool = roundTripTool,
            .floor = roundTripFloor,
            .toolDoes = "the round trip's, in a process holding 1 GiB of touched memory",
            .floorDoes = "the round trip's, in the same process",
            .warmup = 20,
            .inLargeProcess = true,
        },
        {
            .name = "staging",
            .sizes = { { "5+5 MB", 5, 100 } },
            .goal = 1.5,
            .tool = stagingTool,
            .floor = stagingFloor,
            .toolDoes = "RunCompiler, hidden, 5 MB include file, 5 MB source (whole run)",
            .floorDoes = "one write of the same script.bas bytes over the file's old ones (then "
                         "cut to length), then the round-trip floor (spawn + wait)",
        },
        {
            .name = "lookup",
            .sizes = { { "100k rows", 100000, 40 } },
            .goal = 2.0,
            .tool = lookupTool,
            .floor = lookupFloor,
            .toolDoes = "FindScript of 2,000 names, one in ten absent (per lookup)",
            .floorDoes = "the same SELECT through the sqlite3 C API, prepared once, source "
                         "copied out",
        },
        {
            .name = "store",
            .sizes = { { "1+1 MB", 1, 40 } },
            .goal = 1.3,
            .tool = storeTool,
            .floor = storeFloor,
            .toolDoes = "StoreScript of a 1 MB source and 1 MB of data over an existing record",
            .floorDoes = "the same row updated through the sqlite3 C API in one transaction, same "
                         "journal mode",
        },
        {
            .name = "open a large script",
            .sizes = { { "100k lines", 100000, 12 } },
            .goal = 1.3,
            .tool = openTool,
            .floor = openFloor,
            .toolDoes = "launcher click (prompt answered at once) to the editor's first paint, "
                        "source from the table",
            .floorDoes = "new QPlainTextEdit of the code box's size: setPlainText of the same "
                         "text, show, to its first paint",
            .warmup = 1,
        },
        {
            .name = "error line",
            .sizes = { { "100k lines", 100000, 200 } },
            .goal = 1.5,
            .tool = errorLineTool,
            .floor = errorLineFloor,
            .toolDoes = "the editor's selection of the second-last line: EM_LINEINDEX and "
                        "EM_LINELENGTH through SendMessageA, then selection start and length",
            .floorDoes = "findBlockByNumber + setTextCursor (line selected) on the same document",
            .warmup = 5,
        },
        {
            .name = "start",
            .sizes = { { "", 0, 30 } },
            .goal = 1.2,
            .tool = startTool,
            .floor = startFloor,
            .toolDoes = "the shipped tervale-script-editor in a directory with a server.db, spawn "
                        "to the launcher's first paint",
            .floorDoes = "bench-start-floor: a minimal Qt program showing one button, spawn to "
                         "its first paint",
        },
        {
            .name = "peak memory",
            .sizes = { { "1M lines, after open", 1000000, 2 } },
            .goal = 1.2,
            .tool = memoryTool,
            .floor = memoryFloor,
            .toolDoes = "a fresh process opens the script through the launcher; peak RSS at the "
                        "editor's first paint",
            .floorDoes = "a fresh process reads the same source through the sqlite3 C API into a "
                         "QPlainTextEdit; peak RSS at its first paint",
            .unit = Unit::Memory,
            .warmup = 0,
        },
    };
    return cases;
}

const std::vector<ChildMode> &childModes()
{
    static const std::vector<ChildMode> modes = {
        { "memory-tool", memoryToolChild },
        { "memory-floor", memoryFloorChild },
    };
    return modes;
}

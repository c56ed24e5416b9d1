// The command line's recompile: the shipped tervale-script-editor compiles every stored script
// once, as an operator's update check does. The floor does the same compile round trips, no
// more: a fresh process of the bench runs the bridge on the same sources in the same directory.
// Both figures are per script.
#include "bench.h"
#include "benchdb.h"
#include "fixture.h"

#include "runcompiler.h"

#include <QString>

#include <string>

namespace {

const char kInclude[] = "' The server's declarations\r\nCONST MAXPLAYERS = 64\r\n";

// makeDatabase's sources, one by one, as the bridge takes them.
QString storedSource(int i)
{
    return QString::fromLatin1(fixture::scriptText(8 + i % 9, i));
}

struct RecompileRun
{
    explicit RecompileRun(Context &c)
    {
        fixture::installCompiler(c.dir, c.env.binDir + "/bench-norv", kInclude);
        benchdb::Db db;
        benchdb::makeDatabase(c.dir, int(c.size.value), db);
    }
};

} // namespace

double recompileTool(Context &c)
{
    c.state<RecompileRun>();
    // --quiet prints only failures; the exit status is 0 only when every script compiled,
    // which spawnAndWait checks.
    return fixture::spawnAndWait(c.env.editorBinary, { "recompile", "--quiet" })
        / double(c.size.value);
}

double recompileFloor(Context &c)
{
    c.state<RecompileRun>();
    return fixture::spawnAndWait(c.env.self,
               { "--child", "recompile-floor", std::to_string(c.size.value), c.env.workRoot })
        / double(c.size.value);
}

int recompileFloorChild(const BenchEnv &, const std::string &argument)
{
    const int count = std::stoi(argument);
    for (int i = 0; i < count; ++i) {
        bool compiled = false;
        RunCompiler(storedSource(i), SW_HIDE,
            [&compiled](const CompileOutcome &o) { compiled = o.value == CompileOutcome::Compiled; });
        if (!compiled)
            fixture::fail("a round trip of the recompile floor did not compile");
    }
    return 0;
}

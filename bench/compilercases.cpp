// The compiler bridge's cases: a round trip (also from a large process) and staging.
#include "bench.h"
#include "fixture.h"
#include "measure.h"

#include "codepage.h"
#include "runcompiler.h"

#include <string>

namespace {

const char kInclude[] = "' The server's declarations\r\nCONST MAXPLAYERS = 64\r\n"
                        "DECLARE SUB SendText(Player AS LONG, Text AS STRING)\r\n";
const char kSource[] = "SUB Main(Player AS LONG)\r\n   SendText Player, \"Welcome\"\r\nEND SUB";

const std::vector<std::string> &compilerArguments()
{
    static const std::vector<std::string> args
        = { "SCRIPT.BAS", "SCRIPT.ASM", "SCRIPT.BIN", "SCRIPT.LOG" };
    return args;
}

// One hidden run; the bench stops when the bridge did not compile, so a figure always stands
// for a whole run.
double timedRun(const QString &source)
{
    CompileOutcome::Value got = CompileOutcome::CompilerMissing;
    const auto start = Clock::now();
    RunCompiler(source, SW_HIDE, [&got](const CompileOutcome &o) { got = o.value; });
    const double elapsed = nanosecondsSince(start);
    if (got != CompileOutcome::Compiled)
        fixture::fail("the compiler run did not compile (outcome " + std::to_string(got) + ")");
    return elapsed;
}

struct SmallRun
{
    std::string norv;
    QString source = QString::fromLatin1(kSource);
    explicit SmallRun(Context &c)
        : norv(fixture::installCompiler(c.dir, c.env.binDir + "/bench-norv", kInclude))
    {
    }
};

struct StagingRun
{
    std::string include, staged, norv;
    QString source;
    explicit StagingRun(Context &c)
    {
        // Lines of 8-bit text, a few of them with characters above 127, as a real include has.
        auto accented = [](std::string text, std::size_t every) {
            for (std::size_t at = 40; at < text.size(); at += every)
                if (text[at] >= 'a' && text[at] <= 'z')
                    text[at] = char(0xe9);
            return text;
        };
        include = accented(fixture::scriptText(111000), 4099);
        std::string bytes = accented(fixture::scriptText(111000, 200000), 5003);
        bytes.resize(bytes.size() - 2);
        staged = include + bytes + "\r\n";
        norv = fixture::installCompiler(c.dir, c.env.binDir + "/bench-norv", include);
        const std::u16string wide = codepage::fromAnsi(bytes);
        source = QString::fromUtf16(wide.data(), qsizetype(wide.size()));
        timedRun(source);
        if (fixture::readFile("script.bas") != staged)
            fixture::fail("the staged script.bas is not the include followed by the source");
        c.note(std::to_string(staged.size()) + " bytes staged");
    }
};

} // namespace

double roundTripTool(Context &c)
{
    return timedRun(c.state<SmallRun>().source);
}

double roundTripFloor(Context &c)
{
    return fixture::spawnAndWait(c.state<SmallRun>().norv, compilerArguments());
}

double stagingTool(Context &c)
{
    return timedRun(c.state<StagingRun>().source);
}

double stagingFloor(Context &c)
{
    const StagingRun &s = c.state<StagingRun>();
    const auto start = Clock::now();
    fixture::writeOver("floor.bas", s.staged);
    fixture::spawnAndWait(s.norv, compilerArguments());
    return nanosecondsSince(start);
}

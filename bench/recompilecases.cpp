// The command line's recompile: the shipped tervale-script-editor compiles every stored script
// once, as an operator's update check does. The floor does the same compile round trips, no
// more: a fresh process of the bench runs the bridge on the same sources in the same directory.
// Both figures are per script.
#include "bench.h"
#include "benchdb.h"
#include "fixture.h"

#include "runcompiler.h"
#include "wine.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char **environ;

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
        RunCompiler(storedSource(i), SW_HIDE, [&compiled](const CompileOutcome &o) {
            compiled = o.value == CompileOutcome::Compiled;
        });
        if (!compiled)
            fixture::fail("a round trip of the recompile floor did not compile");
    }
    return 0;
}

// The same recompile on every core: the shipped command with --jobs N, against the same 10,000
// round trips split over N fresh bench processes, each in a directory of its own with its own
// NORV.EXE and NORV.INC (made before the timing), started together by one plain process and
// waited for. `c.size.second` is N; 0 stands for every processor this process may use.
namespace {

// A source that the stand-in compiler built for Windows (which checks a script's frame, unlike
// bench-norv) compiles: the Wine rows' scripts.
std::string framedSource(int i)
{
    return "SUB Main()\r\n   PRINT \"" + std::to_string(i)
        + "\"\r\n   Main = MAXPLAYERS\r\nEND SUB";
}

int jobsOf(const Context &c)
{
    if (c.size.second > 0)
        return int(c.size.second);
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

struct RecompileJobsRun
{
    explicit RecompileJobsRun(Context &c)
        : jobs(jobsOf(c))
    {
        fixture::installCompiler(c.dir, c.env.binDir + "/bench-norv", kInclude);
        benchdb::Db db;
        benchdb::makeDatabase(c.dir, int(c.size.value), db);
        for (int k = 1; k <= jobs; ++k) {
            const std::string dir = c.dir + "/floor-" + std::to_string(k);
            ::mkdir(dir.c_str(), 0700);
            fixture::installCompiler(dir, c.env.binDir + "/bench-norv", kInclude);
        }
        c.note(std::to_string(jobs) + " jobs");
    }
    int jobs;
};

} // namespace

double recompileJobsTool(Context &c)
{
    const RecompileJobsRun &run = c.state<RecompileJobsRun>();
    return fixture::spawnAndWait(
               c.env.editorBinary, { "recompile", "--quiet", "--jobs", std::to_string(run.jobs) })
        / double(c.size.value);
}

double recompileJobsFloor(Context &c)
{
    const RecompileJobsRun &run = c.state<RecompileJobsRun>();
    return fixture::spawnAndWait(c.env.self,
               { "--child", "recompile-jobs-floor",
                   std::to_string(c.size.value) + ":" + std::to_string(run.jobs), c.env.workRoot })
        / double(c.size.value);
}

// Starts the parts, each in its own directory "floor-K", and waits for them all. The argument:
// COUNT:JOBS, then ":framed" for the Wine rows' sources.
int recompileJobsFloorChild(const BenchEnv &env, const std::string &argument)
{
    const std::size_t colon = argument.find(':');
    const int count = std::stoi(argument.substr(0, colon));
    const int jobs = std::stoi(argument.substr(colon + 1));
    const std::string kind = argument.ends_with(":framed") ? ":framed" : "";
    std::vector<pid_t> parts;
    for (int k = 0; k < jobs; ++k) {
        const int first = int(std::int64_t(count) * k / jobs);
        const int last = int(std::int64_t(count) * (k + 1) / jobs);
        const std::string dir = "floor-" + std::to_string(k + 1);
        const std::string range = std::to_string(first) + ":" + std::to_string(last - first) + kind;
        const char *argv[] = { env.self.c_str(), "--child", "recompile-floor-part", range.c_str(),
            env.workRoot.c_str(), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        pid_t pid = 0;
        if (::posix_spawn(
                &pid, env.self.c_str(), &actions, nullptr, const_cast<char **>(argv), environ)
            != 0)
            fixture::fail("posix_spawn of a recompile floor part");
        posix_spawn_file_actions_destroy(&actions);
        parts.push_back(pid);
    }
    for (const pid_t pid : parts) {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fixture::fail("a recompile floor part failed");
    }
    return 0;
}

int recompileFloorPartChild(const BenchEnv &, const std::string &argument)
{
    const std::size_t colon = argument.find(':');
    const int first = std::stoi(argument.substr(0, colon));
    const int count = std::stoi(argument.substr(colon + 1));
    const bool framed = argument.ends_with(":framed");
    for (int i = first; i < first + count; ++i) {
        CompileOutcome outcome;
        RunCompiler(framed ? QString::fromStdString(framedSource(i)) : storedSource(i), SW_HIDE,
            [&outcome](const CompileOutcome &o) { outcome = o; });
        if (outcome.value != CompileOutcome::Compiled)
            fixture::fail("a round trip of the recompile floor did not compile (outcome "
                + std::to_string(int(outcome.value)) + ": "
                + (outcome.message + QLatin1Char(' ') + outcome.detail).toStdString() + ")");
    }
    return 0;
}

// Through Wine, with the stand-in built for 64-bit Windows: the same two sides over 1,000
// scripts in one Wine prefix of the row's own, its wineserver started and the prefix prepared
// before the timing (as the command's session does before its jobs), ended with the row.
namespace {

struct WineRecompileRun
{
    explicit WineRecompileRun(Context &c)
        : wine(wine::find())
        , prefix(c.dir + "/prefix")
        , jobs(jobsOf(c))
    {
        ::setenv("WINEPREFIX", prefix.c_str(), 1);
        ::mkdir(prefix.c_str(), 0700);
        fixture::spawnAndWait(wine.server, { "-p" });
        fixture::spawnAndWait(wine.loader64, { "wineboot", "-i" });
        fixture::installCompiler(c.dir, TERVALE_NORV64_EXE, kInclude);
        benchdb::Db db;
        benchdb::makeDatabase(c.dir, int(c.size.value), db);
        for (int i = 0; i < int(c.size.value); ++i)
            benchdb::putScript(db, benchdb::scriptName(i), framedSource(i));
        for (int k = 1; k <= jobs; ++k) {
            const std::string dir = c.dir + "/floor-" + std::to_string(k);
            ::mkdir(dir.c_str(), 0700);
            fixture::installCompiler(dir, TERVALE_NORV64_EXE, kInclude);
        }
        // Wine finishes a new prefix's update in the background: the row starts when a whole
        // recompile through it has gone through untimed.
        bool warm = false;
        for (int tries = 0; tries < 5 && !warm; ++tries) {
            const char *argv[] = { c.env.editorBinary.c_str(), "recompile", "--quiet", nullptr };
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = 0;
            int status = 0;
            warm = ::posix_spawn(
                       &pid, argv[0], &actions, nullptr, const_cast<char **>(argv), environ)
                    == 0
                && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)
                && WEXITSTATUS(status) == 0;
            posix_spawn_file_actions_destroy(&actions);
        }
        if (!warm)
            fixture::fail("the Wine prefix of the recompile rows does not compile");
        c.note(std::to_string(jobs) + " jobs, wine " + wine.loader64);
    }
    ~WineRecompileRun()
    {
        fixture::spawnAndWait(wine.server, { "-k" });
        ::unsetenv("WINEPREFIX");
    }
    wine::Installation wine;
    std::string prefix;
    int jobs;
};

} // namespace

std::string noWine64(const BenchEnv &)
{
    if (std::string(TERVALE_NORV64_EXE).empty())
        return "no mingw-w64 compiler: the stand-in is not built for 64-bit Windows";
    const wine::Installation wine = wine::find();
    if (wine.loader64.empty() || wine.server.empty())
        return "Wine's 64-bit loader is not installed (Debian: wine64)";
    return "";
}

double wineRecompileTool(Context &c)
{
    const WineRecompileRun &run = c.state<WineRecompileRun>();
    return fixture::spawnAndWait(
               c.env.editorBinary, { "recompile", "--quiet", "--jobs", std::to_string(run.jobs) })
        / double(c.size.value);
}

double wineRecompileFloor(Context &c)
{
    const WineRecompileRun &run = c.state<WineRecompileRun>();
    return fixture::spawnAndWait(c.env.self,
               { "--child", "recompile-jobs-floor",
                   std::to_string(c.size.value) + ":" + std::to_string(run.jobs) + ":framed",
                   c.env.workRoot })
        / double(c.size.value);
}

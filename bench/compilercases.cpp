// The compiler bridge's cases: a round trip, the same from a large process, and staging.
#include "benchenv.h"
#include "fixture.h"

#include "codepage.h"
#include "runcompiler.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char **environ;

namespace {

const char kInclude[] = "' The server's declarations\r\nCONST MAXPLAYERS = 64\r\n"
                        "DECLARE SUB SendText(Player AS LONG, Text AS STRING)\r\n";
const char kSource[] = "SUB Main(Player AS LONG)\r\n   SendText Player, \"Welcome\"\r\nEND SUB";

// One hidden run; the bench stops when the bridge did not compile, so a figure always stands
// for a whole run.
std::chrono::steady_clock::duration timedRun(const QString &source)
{
    CompileOutcome::Value got = CompileOutcome::CompilerMissing;
    const auto start = std::chrono::steady_clock::now();
    RunCompiler(source, SW_HIDE, [&got](const CompileOutcome &o) { got = o.value; });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (got != CompileOutcome::Compiled)
        fixture::fail("the compiler run did not compile (outcome " + std::to_string(got) + ")");
    return elapsed;
}

std::string inDirectory(const std::string &dir)
{
    if (::chdir(dir.c_str()) != 0)
        fixture::fail("cannot enter " + dir);
    return dir + "/NORV.EXE";
}

} // namespace

CaseResult benchRoundTrip(const BenchEnv &env)
{
    CaseResult r { "compile round trip",
        "RunCompiler, hidden, 3-line include, 3-line source, outcome Compiled",
        "posix_spawn + waitpid of the same compiler program, same arguments", {}, {}, 1.10 };
    const std::string dir = fixture::prepareCompilerDirectory(
        env.workRoot, "roundtrip", env.binDir + "/bench-norv", kInclude);
    const std::string norv = inDirectory(dir);
    const QString source = QString::fromLatin1(kSource);
    for (int i = 0; i < 20; ++i) {
        timedRun(source);
        fixture::spawnAndWait(norv, fixture::compilerArguments());
    }
    for (int i = 0; i < 300; ++i) {
        if (i % 2) {
            r.tool.add(timedRun(source));
            r.floor.add(fixture::spawnAndWait(norv, fixture::compilerArguments()));
        } else {
            r.floor.add(fixture::spawnAndWait(norv, fixture::compilerArguments()));
            r.tool.add(timedRun(source));
        }
    }
    return r;
}

int largeProcessChild(const std::string &dir)
{
    // 1 GiB that the process has really touched, as a tool with a large document would.
    const std::size_t size = std::size_t(1) << 30;
    void *block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        fixture::fail("cannot map 1 GiB");
    std::memset(block, 0x5a, size);
    inDirectory(dir);
    const QString source = QString::fromLatin1(kSource);
    std::printf("ready\n");
    std::fflush(stdout);
    // One run per command byte, so that the parent can interleave its floor.
    int c;
    while ((c = std::getchar()) == 'r') {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timedRun(source));
        std::printf("%lld\n", static_cast<long long>(ns.count()));
        std::fflush(stdout);
    }
    // Read the block once more so that it cannot be dropped as unused.
    return static_cast<volatile unsigned char *>(block)[size - 1] == 0x5a ? 0 : 1;
}

CaseResult benchLargeProcess(const BenchEnv &env)
{
    CaseResult r { "round trip, large process",
        "RunCompiler as above, in a process holding 1 GiB of touched memory",
        "posix_spawn + waitpid of the same compiler, from this small process", {}, {}, 1.10 };
    const std::string dir = fixture::prepareCompilerDirectory(
        env.workRoot, "largeprocess", env.binDir + "/bench-norv", kInclude);
    const std::string norv = inDirectory(dir);

    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
        fixture::fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::string mode = "--large-process-child";
    std::vector<char *> argv { const_cast<char *>(env.self.c_str()), mode.data(),
        const_cast<char *>(dir.c_str()), nullptr };
    pid_t pid = 0;
    if (posix_spawn(&pid, env.self.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        fixture::fail("cannot start the large-process child");
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    FILE *in = ::fdopen(fromChild[0], "r");
    char line[64];
    if (!std::fgets(line, sizeof line, in) || std::strncmp(line, "ready", 5) != 0)
        fixture::fail("the large-process child did not start");

    auto childRun = [&]() -> std::int64_t {
        if (::write(toChild[1], "r", 1) != 1 || !std::fgets(line, sizeof line, in))
            fixture::fail("the large-process child stopped");
        return std::atoll(line);
    };
    for (int i = 0; i < 20; ++i) {
        childRun();
        fixture::spawnAndWait(norv, fixture::compilerArguments());
    }
    for (int i = 0; i < 300; ++i) {
        if (i % 2) {
            r.tool.add(childRun());
            r.floor.add(fixture::spawnAndWait(norv, fixture::compilerArguments()));
        } else {
            r.floor.add(fixture::spawnAndWait(norv, fixture::compilerArguments()));
            r.tool.add(childRun());
        }
    }
    if (::write(toChild[1], "q", 1) != 1)
        fixture::fail("cannot stop the large-process child");
    ::close(toChild[1]);
    std::fclose(in);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fixture::fail("the large-process child failed");
    return r;
}

CaseResult benchStaging(const BenchEnv &env)
{
    CaseResult r { "staging", "RunCompiler, hidden, 5 MB include file, 5 MB source (whole run)",
        "one write of the same script.bas bytes over the file's old ones (then cut to "
        "length), then the round-trip floor (spawn + wait)",
        {}, {}, 1.5 };
    // Lines of 8-bit text, a few of them with characters above 127, as a real include has.
    auto accented = [](std::string text, std::size_t every) {
        for (std::size_t at = 40; at < text.size(); at += every)
            if (text[at] >= 'a' && text[at] <= 'z')
                text[at] = char(0xe9);
        return text;
    };
    const std::string include = accented(fixture::scriptText(111000), 4099);
    std::string source = accented(fixture::scriptText(111000, 200000), 5003);
    if (source.size() > 2 && source.compare(source.size() - 2, 2, "\r\n") == 0)
        source.resize(source.size() - 2);
    const std::string staged = include + source + "\r\n";

    const std::string dir = fixture::prepareCompilerDirectory(
        env.workRoot, "staging", env.binDir + "/bench-norv", include);
    const std::string norv = inDirectory(dir);
    const std::u16string wide = codepage::fromAnsi(source);
    const QString text = QString::fromUtf16(wide.data(), qsizetype(wide.size()));

    timedRun(text);
    if (fixture::readFile(dir + "/script.bas") != staged)
        fixture::fail("the staged script.bas is not the include followed by the source");
    auto floorRun = [&] {
        return fixture::writeOnce(dir + "/floor.bas", staged)
            + fixture::spawnAndWait(norv, fixture::compilerArguments());
    };
    for (int i = 0; i < 3; ++i) {
        timedRun(text);
        floorRun();
    }
    for (int i = 0; i < 100; ++i) {
        if (i % 2) {
            r.tool.add(timedRun(text));
            r.floor.add(floorRun());
        } else {
            r.floor.add(floorRun());
            r.tool.add(timedRun(text));
        }
    }
    r.toolWhat += ", " + std::to_string(staged.size()) + " bytes staged";
    return r;
}

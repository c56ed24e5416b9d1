/*
 * Has a second process of this program run a row's repetitions while it holds 1 GiB of written
 * memory. The parent spawns it with two pipes as its standard input and output and waits for
 * "ready"; then each request is one letter, answered by one line holding the figure. Requests go
 * strictly one at a time, as each side blocks until the other has spoken.
 */
#include "largeprocess.h"

#include "fixture.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

LargeProcess::LargeProcess(const BenchEnv &env, std::size_t caseIndex, std::size_t sizeIndex)
{
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
        fixture::fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // Were the child to keep this writing end, its own standard input could never reach end of
    // file.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    // The order must match what main reads for --serve, which also requires exactly these five
    // arguments.
    std::vector<std::string> args { env.self, "--serve", std::to_string(caseIndex),
        std::to_string(sizeIndex), env.workRoot };
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, env.self.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        fixture::fail("cannot start the 1 GiB child");
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_toChild = toChild[1];
    m_fromChild = ::fdopen(fromChild[0], "r");
    char line[64];
    // Blocks until the memory is written and the context built, which keeps that work out of the
    // first repetition.
    if (!std::fgets(line, sizeof line, m_fromChild) || std::strncmp(line, "ready", 5) != 0)
        fixture::fail("the 1 GiB child did not start");
}

LargeProcess::~LargeProcess()
{
    // Any letter other than t or f ends the child's loop.
    if (::write(m_toChild, "q", 1) != 1)
        fixture::fail("cannot stop the 1 GiB child");
    ::close(m_toChild);
    std::fclose(m_fromChild);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fixture::fail("the 1 GiB child failed");
}

double LargeProcess::ask(char side)
{
    char line[64];
    if (::write(m_toChild, &side, 1) != 1 || !std::fgets(line, sizeof line, m_fromChild))
        fixture::fail("the 1 GiB child stopped");
    return std::atof(line);
}

int serveLargeProcess(const BenchEnv &env, std::size_t caseIndex, std::size_t sizeIndex)
{
    const std::size_t size = std::size_t(1) << 30;
    void *block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        fixture::fail("cannot map 1 GiB");
    // Anonymous pages take up no memory until written, so the mapping alone would not make the
    // process large.
    std::memset(block, 0x5a, size);

    const Case &c = benchCases().at(caseIndex);
    Context context(env, c, c.sizes.at(sizeIndex));
    std::printf("ready\n");
    // Standard output is a pipe here and therefore buffered; unflushed, the line would stay in the
    // child while the parent waited for it.
    std::fflush(stdout);
    int command;
    while ((command = std::getchar()) == 't' || command == 'f') {
        const double figure = command == 't' ? c.tool(context) : c.floor(context);
        std::printf("%.0f\n", figure);
        std::fflush(stdout);
    }
    // Read once more, so that the block cannot be dropped as unused.
    return static_cast<volatile unsigned char *>(block)[size - 1] == 0x5a ? 0 : 1;
}

#include "wine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wine {
namespace {

std::string prefixDirectory()
{
    if (const char *prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
        return prefix;
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.wine";
    return {};
}

struct CStrings
{
    std::vector<std::string> strings;
    std::vector<char *> pointers;
    explicit CStrings(std::vector<std::string> from)
        : strings(std::move(from))
    {
        for (std::string &s : strings)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
};

// This process's environment for a Wine program, in the prefix `prefix`.
std::vector<std::string> environmentIn(const std::string &prefix)
{
    std::vector<std::string> env = environment();
    std::erase_if(env, [](const std::string &v) { return v.starts_with("WINEPREFIX="); });
    env.push_back("WINEPREFIX=" + prefix);
    return env;
}

// In a child between fork and exec, or in a signal handler: only what is safe there.
void toDevNullAndExec(const CStrings &argv, const CStrings &envp)
{
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(null, fd);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv.pointers[0], argv.pointers.data(), envp.pointers.data());
    ::_exit(127);
}

void resetSignals()
{
    for (int sig = 1; sig < NSIG; ++sig)
        ::signal(sig, SIG_DFL);
}

// Runs a program with its streams on /dev/null and waits for it; its exit status, or -1.
// _Fork, not fork: a signal handler runs this too, and fork's own handlers are not safe there.
int runToEnd(const CStrings &argv, const CStrings &envp)
{
    const pid_t pid = ::_Fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        toDevNullAndExec(argv, envp);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int kNotReported = -1000;
constexpr int kReportFd = 3; // in the watcher

// Starts a program that is no child of ours (so nothing is left to reap), in a session of its
// own, its streams on /dev/null. `report` (the read end of a pipe) gets, once it has ended, its
// exit status or minus the signal that ended it (kNotReported when it could not be run); `group`
// the process group of it and its watcher. Between fork and exec only what is safe in a child of
// a threaded process.
bool startReporting(const CStrings &argv, const CStrings &envp, int &report, pid_t &group)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return false;
    }
    if (child == 0) {
        // A copy of this program: none of its signal handlers may run here, and none of its
        // descriptors may stay open (a lock held through one would be held until this ends).
        resetSignals();
        ::setsid();
        ::dup2(pipe[1], kReportFd);
        ::fcntl(kReportFd, F_SETFD, FD_CLOEXEC);
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd)
            ::dup2(null, fd);
        ::close_range(kReportFd + 1, ~0U, 0);
        if (::fork() == 0) { // the watcher, which init adopts as its parent ends
            const pid_t program = ::fork();
            if (program == 0)
                toDevNullAndExec(argv, envp); // the pipe is closed at its exec
            int status = 0;
            int ended = kNotReported;
            if (program > 0) {
                while (::waitpid(program, &status, 0) < 0 && errno == EINTR) { }
                ended = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
            [[maybe_unused]] const ssize_t written = ::write(kReportFd, &ended, sizeof ended);
            ::_exit(0);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    report = pipe[0];
    group = child; // its setsid() made the group, which lives as long as the watcher
    return true;
}

std::string preparationFailure(const std::string &prefix, int ended)
{
    if (ended == 0)
        return {};
    // Wine's own message went to /dev/null, with those of the programs wineboot starts.
    return "Wine could not prepare its prefix " + prefix
        + (ended > 0 ? ": wineboot ended with status " + std::to_string(ended)
                : ended == kNotReported
                ? ": how wineboot ended was not reported"
                : ": wineboot was ended by signal " + std::to_string(-ended))
        + " (\"wine wineboot -i\" in a terminal says why)";
}

// The commands that end the servers keepServer() started, made before each is started, so that
// endServer() has only to run them: fixed places, published by `count`, taken by `live`. With
// each, the prefix's preparation while it runs: its report's descriptor (plus one) and its group
// in one word, so that a signal handler takes a whole one or none.
struct ServerEnd
{
    const CStrings *argv = nullptr;
    const CStrings *envp = nullptr;
    std::atomic<bool> live { false };
    std::atomic<std::uint64_t> preparation { 0 };
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
constexpr int kMaxServerEnds = 64;
ServerEnd serverEnds[kMaxServerEnds];
std::atomic<int> serverEndCount { 0 };
std::atomic<unsigned> endings { 0 }; // how often endServer() has run

std::uint64_t preparationWord(int report, pid_t group)
{
    return std::uint64_t(std::uint32_t(report + 1)) << 32 | std::uint32_t(group);
}

// Ends the preparation of `word` unless it has ended: its watcher has not reported, so it
// lives, and the group with it, which no other can then have.
void endPreparationOf(std::uint64_t word)
{
    if (word == 0)
        return;
    pollfd ready { int(word >> 32) - 1, POLLIN, 0 };
    if (::poll(&ready, 1, 0) == 0)
        ::kill(-pid_t(std::uint32_t(word)), SIGKILL);
}

// What was started for one prefix since the last endServer().
struct PrefixState
{
    std::string prefix;
    unsigned endings = 0;
    bool serverTried = false;
    bool prepared = false;
    int report = -1; // the preparation's, while it runs
    pid_t group = -1; // the preparation's and its watcher's, while `report` is open
    ServerEnd *serverEnd = nullptr; // of the server keepServer() started, when there was room
    std::string failure;
};

std::mutex stateMutex;
std::vector<PrefixState> states;

// Before its report is read or closed: the descriptor may then be another's.
void withdrawPreparation(PrefixState &state)
{
    if (!state.serverEnd)
        return;
    std::uint64_t word = preparationWord(state.report, state.group);
    state.serverEnd->preparation.compare_exchange_strong(word, 0);
}

PrefixState freshState(const std::string &prefix)
{
    PrefixState state;
    state.prefix = prefix;
    state.endings = endings.load();
    return state;
}

PrefixState *stateOf(const std::string &prefix, bool create)
{
    auto state = std::find_if(states.begin(), states.end(),
        [&prefix](const PrefixState &s) { return s.prefix == prefix; });
    if (state != states.end() && state->endings != endings.load()) {
        if (state->report >= 0) {
            withdrawPreparation(*state);
            ::close(state->report);
        }
        *state = freshState(prefix);
    }
    if (state != states.end())
        return &*state;
    if (!create)
        return nullptr;
    states.push_back(freshState(prefix));
    return &states.back();
}

// The ended preparation's report, read into `failure`.
void takeReport(PrefixState &state)
{
    withdrawPreparation(state);
    int ended = kNotReported;
    if (::read(state.report, &ended, sizeof ended) != ssize_t(sizeof ended))
        ended = kNotReported;
    ::close(state.report);
    state.report = -1;
    state.failure = preparationFailure(state.prefix, ended);
}

void keepServer(const Installation &wine, PrefixState &state)
{
    if (wine.server.empty() || state.serverTried)
        return;
    state.serverTried = true;
    // The server works in the prefix, which Wine would otherwise make on the first run.
    if (::mkdir(state.prefix.c_str(), 0777) != 0 && errno != EEXIST)
        return;
    const int index = serverEndCount.load();
    ServerEnd *end = index < kMaxServerEnds ? &serverEnds[index] : nullptr;
    if (end) {
        // Never freed: a signal handler may read them until the program ends.
        end->argv = new CStrings({ wine.server, "-k" });
        end->envp = new CStrings(environmentIn(state.prefix));
        serverEndCount.store(index + 1);
        state.serverEnd = end;
    }
    // "-p": it stays when its last program has ended. It returns once it answers; 0 when it
    // started, 2 when another serves the prefix already (which is not ours to end). Ours while
    // it starts: the server is up before it answers, and a signal meanwhile must end it too.
    if (end)
        end->live.store(true);
    if (runToEnd(CStrings({ wine.server, "-p" }), CStrings(environmentIn(state.prefix))) != 0
        && end)
        end->live.store(false);
}

} // namespace

void preparePrefix(const Installation &wine)
{
    const std::string &loader = wine.loader64.empty() ? wine.loader32 : wine.loader64;
    const std::string prefix = prefixDirectory();
    if (loader.empty() || prefix.empty())
        return;
    const std::lock_guard guard(stateMutex);
    PrefixState &state = *stateOf(prefix, true);
    keepServer(wine, state);
    if (state.prepared)
        return;
    state.prepared = true;
    state.failure.clear();
    if (startReporting(CStrings({ loader, "wineboot", "-i" }), CStrings(environmentIn(prefix)),
            state.report, state.group)
        && state.serverEnd)
        state.serverEnd->preparation.store(preparationWord(state.report, state.group));
}

Preparation preparation(int milliseconds)
{
    const std::lock_guard guard(stateMutex);
    PrefixState *state = stateOf(prefixDirectory(), false);
    if (!state)
        return {};
    if (state->report >= 0) {
        pollfd ready { state->report, POLLIN, 0 };
        int events = 0;
        while ((events = ::poll(&ready, 1, milliseconds)) < 0 && errno == EINTR) { }
        if (events == 0)
            return { state->report, {} };
        takeReport(*state);
    }
    return { -1, state->failure };
}

std::string endPreparation(int seconds)
{
    const std::lock_guard guard(stateMutex);
    PrefixState *state = stateOf(prefixDirectory(), false);
    if (!state || state->report < 0) // ended meanwhile, or by a run that waited as long
        return state ? state->failure : std::string();
    pollfd ready { state->report, POLLIN, 0 };
    if (::poll(&ready, 1, 0) > 0) { // it has ended after all
        takeReport(*state);
        return state->failure;
    }
    withdrawPreparation(*state);
    endPreparationOf(preparationWord(state->report, state->group));
    // The Wine programs that wineboot started are served by our server and end with it.
    endServer();
    ::close(state->report);
    // The server and the preparation start again on the next preparePrefix(); the runs that
    // waited for this one meanwhile are told as this one is.
    *state = freshState(state->prefix);
    state->failure = "Wine did not finish preparing its prefix " + state->prefix + " in "
        + std::to_string(seconds)
        + " s; it was stopped, and the next compile tries again (the setting "
          "wine/preparationSeconds gives it longer)";
    return state->failure;
}

void endServer()
{
    // "-k" ends the prefix's server and every Wine program it serves, which would otherwise
    // wait for it forever. The preparation first: a wineboot whose server goes while it starts
    // one can wait for it for ever, with its watcher. One in a prefix whose server is not ours
    // is left to finish: killed, it would leave the prefix half updated.
    const int count = serverEndCount.load();
    for (int i = 0; i < count; ++i) {
        if (!serverEnds[i].live.exchange(false))
            continue;
        endPreparationOf(serverEnds[i].preparation.exchange(0));
        runToEnd(*serverEnds[i].argv, *serverEnds[i].envp);
    }
    endings.fetch_add(1);
}

} // namespace wine

/*
 * Locates Wine's programs, picks the loader that fits a program's header, and runs Wine's helpers
 * with an environment made for them. The Installation from find() is handed to the other calls,
 * which take an empty path in it as a missing program. Server commands are waited for by
 * runToEnd(), while wineboot is left running by startDetached(). The prefixes tried and the
 * servers started are kept in one process-wide record, which keepServer() fills and endServer()
 * works through and empties.
 */
#include "wine.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace wine {
namespace {

std::vector<std::string> searchDirectories()
{
    const char *winePath = std::getenv("TERVALE_WINE_PATH");
    // A TERVALE_WINE_PATH that is set but empty still replaces PATH and leaves out /usr/lib/wine,
    // so nothing is found.
    const char *path = winePath ? winePath : std::getenv("PATH");
    std::vector<std::string> dirs;
    for (std::string_view rest = path ? path : ""; !rest.empty();) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
        // An empty part means the current directory, as in PATH: "a::b" gives "a", "." and "b". A
        // colon at the very end adds nothing, since the loop stops once the rest is empty.
        dirs.emplace_back(dir.empty() ? "." : dir);
    }
    if (!winePath)
        dirs.emplace_back("/usr/lib/wine");
    return dirs;
}

// A symbolic link counts as what it leads to. The regular-file test is needed because a directory
// one may enter passes X_OK too.
bool isExecutableFile(const std::string &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
        && ::access(path.c_str(), X_OK) == 0;
}

// 32 or 64 for an x86 ELF program of that width, else 0 (a script, say, as Debian's "wine" is).
int elfBits(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    unsigned char head[20] {};
    const bool read = ::read(fd, head, sizeof head) == ssize_t(sizeof head);
    ::close(fd);
    // The literal is split because E is a hex digit: in one piece the escape would run on into it.
    if (!read
        || std::memcmp(head,
               "\x7F"
               "ELF",
               4)
            != 0)
        return 0;
    // Byte 5 tells the file's byte order, 1 being little-endian, and the machine field is at 18.
    // There 3E 00 reads as 62.
    const unsigned machine
        = head[5] == 1 ? head[18] | unsigned(head[19]) << 8 : unsigned(head[18]) << 8 | head[19];
    if (head[4] == 1 && machine == 3) // ELFCLASS32, EM_386
        return 32;
    if (head[4] == 2 && machine == 62) // ELFCLASS64, EM_X86_64
        return 64;
    return 0;
}

std::string prefixDirectory()
{
    if (const char *prefix = std::getenv("WINEPREFIX"); prefix && *prefix)
        return prefix;
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.wine";
    return {};
}

// Holds strings as the null-terminated pointer array that exec and spawn want. The pointers lead
// into `strings`, so it must outlive the call and neither vector may be changed or copied away
// from the other.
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

// Runs a program with its streams on /dev/null and waits for it; its exit status, or -1.
// `prefix`: the Wine prefix it works in, when not this process's.
int runToEnd(const std::vector<std::string> &args, const std::string &prefix = {})
{
    CStrings argv(args);
    std::vector<std::string> env = environment();
    if (!prefix.empty()) {
        // The old entry has to go first: with two of the same name, getenv would usually find the
        // earlier one.
        std::erase_if(env, [](const std::string &v) { return v.starts_with("WINEPREFIX="); });
        env.push_back("WINEPREFIX=" + prefix);
    }
    CStrings envp(std::move(env));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A server that stays would otherwise hold our own streams open after we are done with them.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // No search of PATH is made, so the first argument must be a path. The error is the return
    // value, not errno.
    const int error = ::posix_spawn(
        &pid, argv.pointers[0], &actions, nullptr, argv.pointers.data(), envp.pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A program ended by a signal gives -1, as one that could not be started does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts a program that is no child of ours (so nothing is left to reap), in a session of its
// own, its streams on /dev/null. Between fork and exec only what is safe in a child of a
// threaded process.
void startDetached(const std::vector<std::string> &args)
{
    // Both arrays are built before the fork, since allocating memory in the child could hang on a
    // lock another thread held.
    CStrings argv(args);
    CStrings envp(environment());
    const pid_t child = ::fork();
    if (child < 0)
        return;
    // The middle process starts the session, forks again and exits, so the program is orphaned and
    // passes to the system to reap. Not being the session's leader, it gains no controlling
    // terminal by opening one.
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2; ++fd)
                ::dup2(null, fd);
            // Blocked and ignored signals stay so across exec, so both are put back to the
            // defaults.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int sig = 1; sig < NSIG; ++sig)
                ::signal(sig, SIG_DFL);
            ::execve(argv.pointers[0], argv.pointers.data(), envp.pointers.data());
        }
        ::_exit(0);
    }
    // Only the middle process is waited for, and it exits at once. Whether execve succeeded is not
    // learned here.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
}

// The wineservers that keepServer() started, each with its prefix, and the prefixes it tried.
struct Servers
{
    // Holds failed attempts and prefixes that had a server already, too, so none is tried twice
    // before endServer().
    std::vector<std::string> tried;
    std::vector<std::pair<std::string, std::string>> ours; // program, prefix
};

Servers &servers()
{
    static Servers s;
    return s;
}

} // namespace

Installation find()
{
    Installation wine;
    // Each program is settled on its own by the first directory that has it, so the loaders and
    // the server may come from different ones. Within a directory "wine64" goes before a 64-bit
    // "wine".
    for (const std::string &dir : searchDirectories()) {
        const std::string plain = dir + "/wine";
        const int bits = isExecutableFile(plain) ? elfBits(plain) : 0;
        if (wine.loader64.empty() && isExecutableFile(dir + "/wine64"))
            wine.loader64 = dir + "/wine64";
        if (wine.loader64.empty() && bits == 64)
            wine.loader64 = plain;
        if (wine.loader32.empty() && bits == 32)
            wine.loader32 = plain;
        for (const char *name : { "/wineserver64", "/wineserver32", "/wineserver" }) {
            if (wine.server.empty() && isExecutableFile(dir + name))
                wine.server = dir + name;
        }
    }
    return wine;
}

std::string loaderFor(const programkind::ProgramKind &kind, const std::string &name,
    const Installation &wine, std::string &missing)
{
    using programkind::ProgramKind;
    // Debian offers the 32-bit package only once the i386 architecture has been added.
    constexpr char kAddI386[] = "sudo dpkg --add-architecture i386 && sudo apt-get update && ";
    if (kind.kind == ProgramKind::Dos) {
        missing = name
            + " is a DOS program; only Windows programs (32- or 64-bit) run here, "
              "through Wine";
    } else if (kind.machine == programkind::kMachineAmd64) {
        if (!wine.loader64.empty())
            return wine.loader64;
        // With the other loader present, only this width's package is asked for, not all of Wine.
        missing = name + " is a 64-bit Windows program; "
            + (wine.loader32.empty()
                    ? "Wine is missing: sudo apt-get install wine wine64"
                    : "Wine's 64-bit support is missing: sudo apt-get install wine64");
    } else if (kind.machine == programkind::kMachineI386) {
        if (!wine.loader32.empty())
            return wine.loader32;
        missing = name + " is a 32-bit Windows program; "
            + (wine.loader64.empty() ? std::string("Wine is missing: ") + kAddI386
                        + "sudo apt-get install wine wine32:i386"
                                     : std::string("Wine's 32-bit support is missing: ") + kAddI386
                        + "sudo apt-get install wine32:i386");
    } else {
        missing = name + " is a Windows program for " + programkind::machineName(kind.machine)
            + "; Wine here runs only x86-64 and 32-bit x86 programs";
    }
    return {};
}

std::vector<std::string> environment()
{
    std::vector<std::string> env;
    bool debug = false;
    bool overrides = false;
    for (char **entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        if (variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY="))
            continue;
        // A variable set to nothing counts as set, so the operator can do away with a default.
        debug = debug || variable.starts_with("WINEDEBUG=");
        overrides = overrides || variable.starts_with("WINEDLLOVERRIDES=");
        env.emplace_back(variable);
    }
    if (!debug)
        env.emplace_back("WINEDEBUG=-all");
    if (!overrides)
        env.emplace_back("WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d");
    return env;
}

void keepServer(const Installation &wine)
{
    Servers &s = servers();
    const std::string prefix = prefixDirectory();
    if (wine.server.empty() || prefix.empty()
        || std::find(s.tried.begin(), s.tried.end(), prefix) != s.tried.end())
        return;
    // Noted before the attempt, so that a failure is not repeated at each call.
    s.tried.push_back(prefix);
    // The server works in the prefix, which Wine would otherwise make on the first run.
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
        return;
    // "-p": it stays when its last program has ended. It returns once it answers; 0 when it
    // started, 2 when another serves the prefix already.
    if (runToEnd({ wine.server, "-p" }, prefix) == 0)
        s.ours.emplace_back(wine.server, prefix);
}

void preparePrefix(const Installation &wine)
{
    // The 64-bit loader goes first because a prefix made for 32 bits cannot run 64-bit programs.
    const std::string &loader = wine.loader64.empty() ? wine.loader32 : wine.loader64;
    if (loader.empty())
        return;
    // The server comes first, so that wineboot joins it. Were wineboot to start one itself,
    // keepServer() would find the prefix served and not count that server as ours.
    keepServer(wine);
    startDetached({ loader, "wineboot", "-i" });
}

void endServer()
{
    // Each server is ended under the prefix noted at its start, even if WINEPREFIX has changed
    // since.
    Servers &s = servers();
    // "-k" ends the prefix's server and every Wine program it serves, which would otherwise
    // wait for it forever.
    for (const auto &[program, prefix] : s.ours)
        runToEnd({ program, "-k" }, prefix);
    // With both lists empty, a later keepServer() may start a server for the same prefix again.
    s.ours.clear();
    s.tried.clear();
}

} // namespace wine

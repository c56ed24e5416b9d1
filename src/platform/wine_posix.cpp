/*
 * Finds Wine's loaders and server on disk, picks the loader that fits a program, and builds the
 * environment to run it in. find() walks the search directories in order and keeps the first match
 * for each field, so an earlier directory wins; loaderFor() then decides from that result alone,
 * without touching the disk. Nothing is cached: find() and environment() read this process's
 * variables anew on each call.
 */
#include "wine.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace wine {
namespace {

std::vector<std::string> searchDirectories()
{
    const char *winePath = std::getenv("TERVALE_WINE_PATH");
    const char *path = winePath ? winePath : std::getenv("PATH");
    std::vector<std::string> dirs;
    for (std::string_view rest = path ? path : ""; !rest.empty();) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
        // An empty entry stands for the current directory, as in PATH: "/a::/b" gives "/a", "."
        // and "/b".
        dirs.emplace_back(dir.empty() ? "." : dir);
    }
    // Tested by pointer, so a TERVALE_WINE_PATH set to nothing still counts as set: the list stays
    // empty and no Wine is found.
    if (!winePath)
        dirs.emplace_back("/usr/lib/wine");
    return dirs;
}

// stat() follows symbolic links, so a link to a program counts; S_ISREG keeps out directories,
// whose execute bit access() would accept.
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
    if (!read
        || std::memcmp(head,
               "\x7F"
               "ELF",
               4)
            != 0)
        return 0;
    // The machine field is read in the byte order that head[5] names: with 1 (little-endian), the
    // bytes 0x3E 0x00 give 62.
    const unsigned machine
        = head[5] == 1 ? head[18] | unsigned(head[19]) << 8 : unsigned(head[18]) << 8 | head[19];
    if (head[4] == 1 && machine == 3) // ELFCLASS32, EM_386
        return 32;
    if (head[4] == 2 && machine == 62) // ELFCLASS64, EM_X86_64
        return 64;
    return 0;
}

} // namespace

Installation find()
{
    Installation wine;
    for (const std::string &dir : searchDirectories()) {
        const std::string plain = dir + "/wine";
        const int bits = isExecutableFile(plain) ? elfBits(plain) : 0;
        // Taken by its name alone, ahead of a 64-bit "wine" in the same directory.
        if (wine.loader64.empty() && isExecutableFile(dir + "/wine64"))
            wine.loader64 = dir + "/wine64";
        if (wine.loader64.empty() && bits == 64)
            wine.loader64 = plain;
        // A script has bits 0 and fills neither loader, so the search goes on.
        if (wine.loader32.empty() && bits == 32)
            wine.loader32 = plain;
        for (const char *name : { "/wineserver64", "/wineserver32", "/wineserver" }) {
            if (wine.server.empty() && isExecutableFile(dir + name))
                wine.server = dir + name;
        }
    }
    return wine;
}

// On success `missing` keeps what it held, so callers must go by the returned path.
std::string loaderFor(const programkind::ProgramKind &kind, const std::string &name,
    const Installation &wine, std::string &missing)
{
    using programkind::ProgramKind;
    constexpr char kAddI386[] = "sudo dpkg --add-architecture i386 && sudo apt-get update && ";
    if (kind.kind == ProgramKind::Dos) {
        missing = name
            + " is a DOS program; only Windows programs (32- or 64-bit) run here, "
              "through Wine";
    } else if (kind.machine == programkind::kMachineAmd64) {
        if (!wine.loader64.empty())
            return wine.loader64;
        // The other loader tells a partial installation from none at all, and so which packages to
        // name.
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
        // The '=' is part of the match, so a longer name that merely begins with DISPLAY is kept.
        if (variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY="))
            continue;
        debug = debug || variable.starts_with("WINEDEBUG=");
        overrides = overrides || variable.starts_with("WINEDLLOVERRIDES=");
        env.emplace_back(variable);
    }
    // A variable set to an empty value also counts as the operator's choice.
    if (!debug)
        env.emplace_back("WINEDEBUG=-all");
    if (!overrides)
        env.emplace_back("WINEDLLOVERRIDES=mscoree,mshtml=;winemenubuilder.exe=d");
    return env;
}

} // namespace wine

#include "cmd.h"

#include "asciiname.h"
#include "batchline.h"
#include "fileapi.h"
#include "programkind.h"
#include "wine.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace cmd {
namespace {

// The order is the search order: with both foo.com and foo.exe present, the word "foo" starts
// foo.com.
constexpr std::array<std::string_view, 4> kExtensions { ".COM", ".EXE", ".BAT", ".CMD" };
// Ends a chain of batch files that name each other, or one that names itself. Depth counts from 0,
// so the first file and eight more are read before the start gives up.
constexpr int kMaxBatchDepth = 8;

bool isBatchName(std::string_view name)
{
    return asciiname::endsWithIgnoringAsciiCase(name, ".BAT")
        || asciiname::endsWithIgnoringAsciiCase(name, ".CMD");
}

std::optional<std::string> findProgram(std::string_view word, const fileapi::Listing &listing)
{
    // The listing holds bare names of the working directory, so a word with a path can't be looked
    // up in it.
    if (word.find_first_of("/\\") != std::string_view::npos)
        return std::nullopt;
    // A word that already ends in a known extension is looked up only as it stands: a missing
    // "foo.exe" does not fall through to "foo.exe.COM".
    for (const std::string_view extension : kExtensions) {
        if (asciiname::endsWithIgnoringAsciiCase(word, extension))
            return listing.findFile(word);
    }
    for (const std::string_view extension : kExtensions) {
        if (auto found = listing.findFile(std::string(word) + std::string(extension)))
            return found;
    }
    return std::nullopt;
}

// The program's kind by its header: the DOS header, and for an "MZ" file what its e_lfanew
// points to (within the first 64 KiB). Only a regular file is looked into: a FIFO in its place
// must not make the start wait.
programkind::ProgramKind programKindOf(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string head;
    // Each call reads again from the start of the file, so an index into `head` is also the file
    // offset. A short file leaves `head` shorter, a failed read leaves it empty.
    auto readHead = [fd, &head](std::size_t size) {
        head.resize(size);
        const ssize_t n = ::pread(fd, head.data(), size, 0);
        head.resize(n > 0 ? std::size_t(n) : 0);
    };
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        readHead(0x40);
        if (head.size() == 0x40 && head.starts_with("MZ")) {
            std::size_t pe = 0;
            // Little-endian, taken from the highest byte down: 80 00 00 00 at 0x3C gives 0x80.
            for (std::size_t i = 4; i-- > 0;)
                pe = pe << 8 | static_cast<unsigned char>(head[0x3C + i]);
            // Six bytes cover the PE signature and the machine field after it. For an offset of
            // 0x80 that means reading 0x86 bytes; an offset past the bound keeps just the first
            // 0x40.
            if (pe + 6 > head.size() && pe <= 65536)
                readHead(pe + 6);
        }
    }
    ::close(fd);
    return programkind::programKind(head);
}

std::uint32_t spawn(
    const std::vector<std::string> &args, int showWindow, const std::vector<std::string> *env)
{
    std::vector<char *> argv;
    // The pointers borrow the strings of `args`, which must stay unchanged until the spawn call
    // returns.
    argv.reserve(args.size() + 1);
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (showWindow == 0) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // The program starts with no blocked or ignored signals, whatever the editor set up.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags the signal mask and defaults set above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    std::vector<char *> envp;
    if (env) {
        for (const std::string &variable : *env)
            envp.push_back(const_cast<char *>(variable.c_str()));
        envp.push_back(nullptr);
    }
    // The result is the error number itself, not errno. With no `env`, the child gets this
    // process's environment.
    const int error = ::posix_spawn(
        &pid, argv[0], &actions, &attributes, argv.data(), env ? envp.data() : environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 && pid > 0 ? std::uint32_t(pid) : 0;
}

std::uint32_t runBatch(std::string_view name, int showWindow, int depth,
    const fileapi::Listing &listing, std::string &whyNot)
{
    const std::string script = fileapi::readFile(name, listing);
    std::vector<std::string> words = batchline::commandWords(script);
    if (words.empty())
        return 0;
    const std::optional<std::string> program = findProgram(words.front(), listing);
    if (!program)
        return 0;
    if (isBatchName(*program))
        return depth < kMaxBatchDepth ? runBatch(*program, showWindow, depth + 1, listing, whyNot)
                                      : 0;

    for (std::size_t i = 1; i < words.size(); ++i) {
        if (std::optional<std::string> onDisk = listing.findFile(words[i]))
            words[i] = std::move(*onDisk);
    }
    const std::string path = "./" + *program;
    const programkind::ProgramKind kind = programKindOf(path);
    std::vector<std::string> args;
    std::vector<std::string> env;
    if (kind.kind != programkind::ProgramKind::Other) {
        const wine::Installation wine = wine::find();
        std::string loader = wine::loaderFor(kind, *program, wine, whyNot);
        if (loader.empty())
            return 0;
        args.push_back(std::move(loader));
        env = wine::environment();
    }
    args.push_back(path);
    args.insert(args.end(), words.begin() + 1, words.end());
    return spawn(args, showWindow, env.empty() ? nullptr : &env);
}

} // namespace

std::uint32_t startBatchFile(std::string_view name, int showWindow, std::string *whyNot)
{
    std::string why;
    std::uint32_t processId = 0;
    try {
        // One listing for the batch file, the program and its arguments.
        processId = runBatch(name, showWindow, 0, fileapi::Listing(), why);
    } catch (const fileapi::FileError &) {
        // A batch file or program that can't be read does not start.
    }
    if (whyNot != nullptr)
        *whyNot = std::move(why);
    return processId;
}

void prepareWindowsCompiler()
{
    try {
        prepareWindowsCompiler(fileapi::Listing("NORV.EXE"));
    } catch (const fileapi::FileError &) {
        // A directory that can't be listed has no compiler to prepare for.
    }
}

void prepareWindowsCompiler(const fileapi::Listing &listing)
{
    try {
        const std::optional<std::string> compiler = listing.findFile("NORV.EXE");
        if (!compiler)
            return;
        const programkind::ProgramKind kind = programKindOf("./" + *compiler);
        if (kind.kind != programkind::ProgramKind::Windows)
            return;
        const wine::Installation wine = wine::find();
        std::string missing;
        if (!wine::loaderFor(kind, *compiler, wine, missing).empty())
            wine::preparePrefix(wine);
    } catch (const fileapi::FileError &) {
        // Nothing to prepare for a compiler that can't be looked into.
    }
}

CompilerPreparation windowsCompilerPreparation(int milliseconds)
{
    wine::Preparation preparation = wine::preparation(milliseconds);
    return { preparation.descriptor, std::move(preparation.failure) };
}

std::string endWindowsCompilerPreparation(int seconds)
{
    return wine::endPreparation(seconds);
}

void endWindowsCompiler()
{
    wine::endServer();
}

} // namespace cmd

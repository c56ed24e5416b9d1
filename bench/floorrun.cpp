#include "floorrun.h"

#include "fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

extern char **environ;

namespace floorrun {
namespace {

// Windows-1252, bytes 0x80 .. 0x9F; the five unassigned ones as the C1 control of their value.
constexpr std::array<char16_t, 32> kHigh
    = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
          0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
          0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

// One byte per UTF-16 unit, so that the conversion is one load per character.
const unsigned char *byteTable()
{
    static const std::unique_ptr<unsigned char[]> table = [] {
        auto t = std::make_unique<unsigned char[]>(65536);
        std::memset(t.get(), '?', 65536);
        for (int b = 0; b < 256; ++b)
            t[ansiChar(static_cast<unsigned char>(b))] = static_cast<unsigned char>(b);
        return t;
    }();
    return table.get();
}

char foldAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    return true;
}

// The normal entries of the directory (no directories, no dot names, no dangling links).
struct Listing
{
    std::vector<std::string> names;

    Listing()
    {
        DIR *dir = ::opendir(".");
        if (!dir)
            fixture::fail("cannot list the working directory");
        while (const dirent *e = ::readdir(dir)) {
            if (e->d_name[0] == '.' || e->d_type == DT_DIR)
                continue;
            if (e->d_type != DT_REG) {
                struct stat st
                {
                };
                if (::stat(e->d_name, &st) != 0 || S_ISDIR(st.st_mode))
                    continue;
            }
            names.emplace_back(e->d_name);
        }
        ::closedir(dir);
    }

    // The spelling on disk; the exact one when there are several.
    std::optional<std::string> find(std::string_view name) const
    {
        std::optional<std::string> found;
        for (const std::string &n : names) {
            if (n == name)
                return n;
            if (!found && sameName(n, name))
                found = n;
        }
        return found;
    }
    void remove(std::string_view name)
    {
        std::erase_if(names, [&](const std::string &n) { return sameName(n, name); });
    }
    // The spelling a write uses: an existing entry's, else `name` (then listed).
    std::string forWrite(std::string_view name)
    {
        if (std::optional<std::string> existing = find(name))
            return *existing;
        names.emplace_back(name);
        return std::string(name);
    }
};

int openRegular(const std::string &name, int flags)
{
    const int fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        fixture::fail("cannot open " + name + ": " + std::strerror(errno));
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        fixture::fail(name + " is not a regular file");
    return fd;
}

// The whole file into a buffer with room for `room` bytes more after it.
Bytes readAll(const std::string &name, std::size_t room = 0)
{
    const int fd = openRegular(name, O_RDONLY);
    struct stat st
    {
    };
    ::fstat(fd, &st);
    Bytes b;
    b.data.reset(new char[std::size_t(st.st_size) + room]);
    while (b.size < std::size_t(st.st_size)) {
        const ssize_t n = ::read(fd, b.data.get() + b.size, std::size_t(st.st_size) - b.size);
        if (n <= 0)
            fixture::fail("cannot read " + name);
        b.size += std::size_t(n);
    }
    ::close(fd);
    return b;
}

// Over the old bytes, then cut to length (on ext4 cheaper than emptying the file first).
void writeOver(const std::string &name, std::string_view bytes)
{
    const int fd = openRegular(name, O_WRONLY | O_CREAT);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            fixture::fail("cannot write " + name);
        done += std::size_t(n);
    }
    if (::ftruncate(fd, off_t(bytes.size())) != 0)
        fixture::fail("cannot write " + name);
    ::close(fd);
}

// The include's lines, each ended by CR LF, at the start of `b`, which keeps `room` bytes
// after them; gives their number. A CR LF or a lone CR ends a line; only a file with a lone CR
// or an unended last line is rewritten, into a buffer of its own.
std::size_t includeLines(Bytes &b, std::size_t room)
{
    // Counted in one pass, in blocks the compiler vectorizes: the file is plain when every
    // CR is the first half of a CR LF and the last line is ended.
    const auto *p = reinterpret_cast<const unsigned char *>(b.data.get());
    const std::size_t n = b.size;
    std::size_t crs = 0, pairs = 0, i = 0;
    for (; i + 65 <= n; i += 64) {
        unsigned char blockCrs = 0, blockPairs = 0;
        for (int k = 0; k < 64; ++k) {
            blockCrs += p[i + k] == '\r';
            blockPairs += (p[i + k] == '\r') & (p[i + k + 1] == '\n');
        }
        crs += blockCrs;
        pairs += blockPairs;
    }
    for (; i + 1 < n; ++i) {
        crs += p[i] == '\r';
        pairs += (p[i] == '\r') & (p[i + 1] == '\n');
    }
    std::size_t lines = pairs;
    const bool plain = n == 0 || (crs == pairs && p[n - 1] == '\n' && n >= 2 && p[n - 2] == '\r');
    if (plain)
        return lines;
    const std::string original(b.view());
    b.data.reset(new char[original.size() * 2 + 2 + room]);
    char *out = b.data.get();
    lines = 0;
    const char *at = original.data(), *end = at + original.size();
    while (at < end) {
        const char *cr = static_cast<const char *>(std::memchr(at, '\r', std::size_t(end - at)));
        const char *lineEnd = cr ? cr : end;
        out = std::copy(at, lineEnd, out);
        *out++ = '\r';
        *out++ = '\n';
        ++lines;
        at = cr ? cr + 1 + (cr + 1 < end && cr[1] == '\n') : end;
    }
    b.size = std::size_t(out - b.data.get());
    return lines;
}

// One character that is not plain ASCII (or is near the end); gives the next to convert.
// `unmappable` is set for a character without a byte (a surrogate pair is one).
template <LineEnds ends> const char16_t *appendOne(const char16_t *p, char *&out, bool &unmappable)
{
    const char16_t c = *p;
    if (ends == LineEnds::ParagraphSeparator && c == 0x2029) {
        *out++ = '\r';
        *out++ = '\n';
    } else {
        const unsigned char b = byteTable()[c];
        unmappable |= b == '?' && c != u'?';
        *out++ = char(b);
    }
    return p + 1;
}

template <LineEnds ends> char *appendText(std::u16string_view text, char *out, bool &unmappable)
{
    const char16_t *p = text.data(), *end = p + text.size();
    // Blocks of 64 units that hold only ASCII (and line separators) take loops the compiler
    // vectorizes; any other block goes character by character.
    while (end - p >= 64) {
        unsigned short high = 0;
        for (int k = 0; k < 64; ++k)
            high |= ends == LineEnds::ParagraphSeparator && p[k] == 0x2029 ? 0 : p[k];
        if (high >= 0x80) {
            for (const char16_t *stop = p + 64; p < stop;)
                p = appendOne<ends>(p, out, unmappable);
        } else if (ends == LineEnds::CrLf) {
            for (int k = 0; k < 64; ++k)
                out[k] = char(p[k]);
            out += 64;
            p += 64;
        } else {
            // Narrowed with each separator as LF (a document holds no LF of its own), then
            // copied with a CR before each LF.
            char narrow[64];
            for (int k = 0; k < 64; ++k)
                narrow[k] = p[k] == 0x2029 ? '\n' : char(p[k]);
            const char *q = narrow, *stop = narrow + 64;
            while (const auto *lf
                = static_cast<const char *>(std::memchr(q, '\n', std::size_t(stop - q)))) {
                out = std::copy(q, lf, out);
                *out++ = '\r';
                *out++ = '\n';
                q = lf + 1;
            }
            out = std::copy(q, stop, out);
            p += 64;
        }
    }
    while (p < end)
        p = appendOne<ends>(p, out, unmappable);
    return out;
}

// The command line of a batch file, split into words as the command interpreter does.
std::vector<std::string> commandWords(std::string_view script)
{
    std::string_view line;
    while (!script.empty()) {
        const std::size_t end = script.find_first_of("\r\n");
        line = script.substr(0, end);
        script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
        const std::size_t start = line.find_first_not_of(" \t@");
        if (start != std::string_view::npos) {
            line.remove_prefix(start);
            break;
        }
        line = {};
    }
    std::vector<std::string> words;
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
        const std::size_t end = line.find_first_of(" \t", at);
        words.emplace_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

pid_t spawn(const std::vector<std::string> &args, bool hidden)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (hidden) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : 0;
}

} // namespace

char16_t ansiChar(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t(byte);
}

unsigned char ansiByte(char16_t c)
{
    return byteTable()[c];
}

const unsigned char *ansiTable()
{
    return byteTable();
}

Outcome compile(std::u16string_view text, LineEnds ends, bool hidden, std::size_t separators,
    const std::function<void(std::string_view source)> &keep)
{
    Outcome outcome;
    Listing listing;
    if (!listing.find("NORV.EXE"))
        return outcome;
    const std::optional<std::string> include = listing.find("NORV.INC");
    if (!include) {
        outcome.value = Outcome::IncludeMissing;
        return outcome;
    }
    {
        // Room for the source after the include, each separator becoming two bytes.
        const std::size_t room = text.size() + separators + 2;
        Bytes staged = readAll(*include, room);
        outcome.includeLines = includeLines(staged, room);
        bool unmappable = false;
        char *const source = staged.data.get() + staged.size;
        char *end = ends == LineEnds::ParagraphSeparator
            ? appendText<LineEnds::ParagraphSeparator>(text, source, unmappable)
            : appendText<LineEnds::CrLf>(text, source, unmappable);
        if (unmappable) {
            outcome.value = Outcome::Unmappable;
            return outcome;
        }
        if (keep)
            keep(std::string_view(source, std::size_t(end - source)));
        // Only what this run's compiler writes may be read.
        for (const std::string &name : listing.names)
            if (sameName(name, "SCRIPT.LOG") || sameName(name, "SCRIPT.BIN"))
                ::unlink(name.c_str());
        listing.remove("SCRIPT.LOG");
        listing.remove("SCRIPT.BIN");
        *end++ = '\r';
        *end++ = '\n';
        staged.size = std::size_t(end - staged.data.get());
        writeOver(listing.forWrite("script.bas"), staged.view());
    }
    const std::string batch = listing.forWrite("COMPILE.BAT");
    writeOver(batch, "NORV SCRIPT.BAS SCRIPT.ASM SCRIPT.BIN SCRIPT.LOG\r\n");

    // The command interpreter's part: the batch file read back, its program and arguments
    // found on disk.
    std::vector<std::string> words = commandWords(readAll(batch).view());
    std::optional<std::string> program;
    for (const char *extension : { ".COM", ".EXE", ".BAT", ".CMD" }) {
        if (!words.empty() && (program = listing.find(words[0] + extension)))
            break;
    }
    pid_t pid = 0;
    if (program) {
        for (std::size_t i = 1; i < words.size(); ++i)
            if (std::optional<std::string> onDisk = listing.find(words[i]))
                words[i] = *onDisk;
        char head[2] {};
        const int fd = openRegular(*program, O_RDONLY);
        const bool windows = ::read(fd, head, 2) == 2 && head[0] == 'M' && head[1] == 'Z';
        ::close(fd);
        if (windows)
            fixture::fail("the bench's compiler is not a Windows program");
        words[0] = "./" + *program;
        pid = spawn(words, hidden);
    }
    if (pid == 0) {
        outcome.value = Outcome::NotStarted;
    } else {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        const Listing after;
        const std::optional<std::string> log = after.find("SCRIPT.LOG");
        if (!log) {
            outcome.value = Outcome::NoLog;
        } else {
            const int fd = openRegular(*log, O_RDONLY);
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                const void *cr = std::memchr(buf, '\r', std::size_t(n));
                outcome.logLine.append(
                    buf, cr ? std::size_t(static_cast<const char *>(cr) - buf) : std::size_t(n));
                if (cr)
                    break;
            }
            ::close(fd);
            if (!outcome.logLine.empty()) {
                outcome.value = Outcome::CompileError;
            } else if (const std::optional<std::string> bin = after.find("SCRIPT.BIN")) {
                outcome.output = readAll(*bin);
                outcome.value = Outcome::Compiled;
            } else {
                outcome.value = Outcome::NoOutput;
            }
        }
    }
    ::unlink(batch.c_str());
    return outcome;
}

} // namespace floorrun

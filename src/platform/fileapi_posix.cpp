#include "fileapi.h"

#include "codepage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fileapi {
namespace {

struct Entry
{
    std::string name;
    unsigned char type = DT_UNKNOWN; // as the listing gave it
    bool resolved = false; // directory and dangling are known
    bool directory = false;
    bool dangling = false;
};

} // namespace

// The working directory as last listed, while a SharedListing lives on this thread.
struct Listing
{
    bool listed = false;
    std::vector<Entry> entries;
};

namespace {

thread_local Listing *t_listing = nullptr;

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

// A link, or an entry of a file system that does not say, is what it leads to.
void resolve(Entry &entry)
{
    if (entry.resolved)
        return;
    if (entry.type == DT_DIR) {
        entry.directory = true;
    } else if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) {
        struct stat st
        {
        };
        if (::stat(entry.name.c_str(), &st) != 0)
            entry.dangling = true;
        else
            entry.directory = S_ISDIR(st.st_mode);
    }
    entry.resolved = true;
}

// One listing of the working directory: the entries whose name matches `name`, or all of
// them when `all` is set, in the listing's order.
std::vector<Entry> listDirectory(std::string_view name, bool all)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir("."));
    if (!dir)
        throw FileError("list the directory for", name, errno);
    std::vector<Entry> found;
    while (const dirent *d = ::readdir(dir.get())) {
        const std::string_view entryName(d->d_name);
        if (all || sameName(entryName, name))
            found.push_back(Entry { std::string(entryName), d->d_type });
    }
    return found;
}

// Every entry whose name matches, exact spelling first: from the shared listing while there
// is one, else from a listing of its own.
std::vector<Entry> matchingEntries(std::string_view name)
{
    std::vector<Entry> found;
    auto add = [&found, name](Entry &entry) {
        resolve(entry);
        if (entry.name == name)
            found.insert(found.begin(), entry);
        else
            found.push_back(entry);
    };
    if (t_listing) {
        if (!t_listing->listed) {
            t_listing->entries = listDirectory(name, true);
            t_listing->listed = true;
        }
        for (Entry &entry : t_listing->entries) {
            if (sameName(entry.name, name))
                add(entry);
        }
    } else {
        for (Entry &entry : listDirectory(name, false))
            add(entry);
    }
    return found;
}

// The shared listing follows this process's own changes to the directory.
void listingCreated(const std::string &name)
{
    if (t_listing && t_listing->listed)
        t_listing->entries.push_back(Entry { name, DT_REG, true });
}

void listingRemoved(const std::string &name)
{
    if (!t_listing)
        return;
    std::erase_if(t_listing->entries, [&name](const Entry &entry) { return entry.name == name; });
}

// Writing through a link may create its target anywhere, even in this directory.
void listingWroteThrough(const Entry &entry)
{
    if (t_listing && entry.type != DT_REG)
        t_listing->listed = false;
}

// The entry to open for writing: an existing one of any kind, else none (the name is new).
std::optional<Entry> entryForWrite(std::string_view name)
{
    std::vector<Entry> entries = matchingEntries(name);
    if (entries.empty())
        return std::nullopt;
    return std::move(entries.front());
}

void writeAll(int fd, std::string_view bytes, std::string_view name)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError("write", name, errno);
        }
        bytes.remove_prefix(std::size_t(n));
    }
}

template <typename LineFn> void forEachLine(std::string_view bytes, LineFn &&lineFn)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t cr = bytes.find('\r', pos);
        if (cr == std::string_view::npos) {
            if (!lineFn(bytes.substr(pos)))
                return;
            pos = bytes.size();
        } else {
            if (!lineFn(bytes.substr(pos, cr - pos)))
                return;
            pos = cr + 1;
            if (pos < bytes.size() && bytes[pos] == '\n')
                ++pos;
        }
    }
}

// Opens the normal entry for `name` to read it; FileError when there is none.
int openToRead(std::string_view name)
{
    const std::optional<std::string> spelling = findFile(name);
    if (!spelling)
        throw FileError("read", name, ENOENT);
    const int fd = ::open(spelling->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileError("read", name, errno);
    return fd;
}

// Makes room for `capacity` bytes, keeping those in use.
void reserve(ByteBuffer &buffer, std::size_t capacity)
{
    if (capacity <= buffer.capacity)
        return;
    constexpr std::size_t Alignment = 64;
    std::unique_ptr<char, ByteBuffer::Free> block(
        static_cast<char *>(std::malloc(capacity + Alignment - 1)));
    if (!block)
        throw std::bad_alloc();
    char *data = block.get()
        + (Alignment - reinterpret_cast<std::uintptr_t>(block.get()) % Alignment) % Alignment;
    if (buffer.size > 0)
        std::memcpy(data, buffer.data, buffer.size);
    buffer.block = std::move(block);
    buffer.data = data;
    buffer.capacity = capacity;
}

// Appends the rest of the file to the buffer, growing it when the file is longer than its
// room; closes `fd`.
void readToEnd(int fd, std::string_view name, ByteBuffer &buffer)
{
    for (;;) {
        if (buffer.size == buffer.capacity)
            reserve(buffer, std::max<std::size_t>(buffer.capacity * 2, 4096));
        const ssize_t n = ::read(fd, buffer.data + buffer.size, buffer.capacity - buffer.size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throw FileError("read", name, error);
        }
        if (n == 0)
            break;
        buffer.size += std::size_t(n);
    }
    ::close(fd);
}

struct LineEnds
{
    std::size_t crs = 0;
    std::size_t crLfs = 0;
};

// One pass over the bytes, sixteen at a time where the target has SSE2: a search per line
// costs more than the lines are long.
LineEnds countLineEnds(std::string_view bytes)
{
    LineEnds ends;
    const char *const p = bytes.data();
    const std::size_t n = bytes.size();
    if (n > 0 && p[0] == '\r')
        ++ends.crs;
    // From the second byte on, each is seen with the one before it.
    std::size_t i = 1;
#if defined(__SSE2__)
    // Byte counters per lane, added up before any can pass 255.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    auto total = [](__m128i counts) {
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        return std::size_t(_mm_cvtsi128_si32(sums)) + std::size_t(_mm_extract_epi16(sums, 4));
    };
    auto count = [&](std::size_t at, __m128i &crCounts, __m128i &crLfCounts) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at - 1));
        const __m128i crLfs = _mm_and_si128(_mm_cmpeq_epi8(here, lf), _mm_cmpeq_epi8(before, cr));
        crCounts = _mm_sub_epi8(crCounts, _mm_cmpeq_epi8(here, cr));
        crLfCounts = _mm_sub_epi8(crLfCounts, crLfs);
    };
    while (i + 16 <= n) {
        __m128i crCounts = _mm_setzero_si128();
        __m128i crLfCounts = _mm_setzero_si128();
        // Four blocks a step: 63 steps and the last three blocks make 255 at most.
        const std::size_t stop = i + 63 * 64;
        for (; i + 64 <= n && i < stop; i += 64) {
            count(i, crCounts, crLfCounts);
            count(i + 16, crCounts, crLfCounts);
            count(i + 32, crCounts, crLfCounts);
            count(i + 48, crCounts, crLfCounts);
        }
        if (i + 64 > n) {
            for (; i + 16 <= n; i += 16)
                count(i, crCounts, crLfCounts);
        }
        ends.crs += total(crCounts);
        ends.crLfs += total(crLfCounts);
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == '\r')
            ++ends.crs;
        else if (p[i] == '\n' && p[i - 1] == '\r')
            ++ends.crLfs;
    }
    return ends;
}

} // namespace

FileError::FileError(std::string_view action, std::string_view name, int errorNumber)
    : std::runtime_error("Cannot " + std::string(action) + " \"" + std::string(name)
        + "\": " + std::system_category().message(errorNumber))
    , m_errorNumber(errorNumber)
{
}

SharedListing::SharedListing()
{
    if (!t_listing) {
        m_listing = std::make_unique<Listing>();
        t_listing = m_listing.get();
    }
}

SharedListing::~SharedListing()
{
    if (m_listing)
        t_listing = nullptr;
}

void SharedListing::relist()
{
    t_listing->listed = false;
    t_listing->entries.clear();
}

std::optional<std::string> findFile(std::string_view name)
{
    for (Entry &entry : matchingEntries(name)) {
        if (!entry.directory && !entry.dangling && !entry.name.starts_with('.'))
            return std::move(entry.name);
    }
    return std::nullopt;
}

std::string readFile(std::string_view name)
{
    const int fd = openToRead(name);
    ByteBuffer buffer;
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        reserve(buffer, std::size_t(st.st_size) + 1);
    readToEnd(fd, name, buffer);
    return std::string(buffer.view());
}

std::vector<std::u16string> readTextLines(std::string_view name)
{
    const std::string bytes = readFile(name);
    std::vector<std::u16string> lines;
    forEachLine(bytes, [&lines](std::string_view line) {
        lines.push_back(codepage::fromAnsi(line));
        return true;
    });
    return lines;
}

ByteBuffer readTextLineBytes(std::string_view name, std::size_t room, std::size_t &lineCount)
{
    // Read straight into the buffer that is staged, with room for the line ends and the rest.
    ByteBuffer read;
    {
        const int fd = openToRead(name);
        struct stat st
        {
        };
        const std::size_t expected
            = ::fstat(fd, &st) == 0 && st.st_size > 0 ? std::size_t(st.st_size) : 65536;
        reserve(read, expected + room + 3);
        readToEnd(fd, name, read);
    }
    const std::string_view bytes = read.view();
    // Every CR ends a line; a CR without its LF gets one.
    const LineEnds ends = countLineEnds(bytes);
    const std::size_t loneCrs = ends.crs - ends.crLfs;
    const bool lastUnended = !bytes.empty() && bytes.back() != '\r' && !bytes.ends_with("\r\n");
    lineCount = ends.crs + (lastUnended ? 1 : 0);

    ByteBuffer staged;
    if (loneCrs == 0) {
        staged = std::move(read);
        reserve(staged, bytes.size() + (lastUnended ? 2 : 0) + room);
    } else {
        // Room for an LF after every CR, whatever the count said.
        reserve(staged, bytes.size() + ends.crs + 2 + room);
        char *to = staged.data;
        std::size_t pos = 0;
        for (std::size_t cr = bytes.find('\r'); cr != std::string_view::npos;
             cr = bytes.find('\r', pos)) {
            std::memcpy(to, bytes.data() + pos, cr - pos);
            to += cr - pos;
            *to++ = '\r';
            *to++ = '\n';
            pos = cr + 1;
            if (pos < bytes.size() && bytes[pos] == '\n')
                ++pos;
        }
        std::memcpy(to, bytes.data() + pos, bytes.size() - pos);
        staged.size = std::size_t(to + (bytes.size() - pos) - staged.data);
    }
    if (lastUnended) {
        staged.data[staged.size++] = '\r';
        staged.data[staged.size++] = '\n';
    }
    return staged;
}

std::u16string readFirstTextLine(std::string_view name)
{
    const std::string bytes = readFile(name);
    std::u16string first;
    forEachLine(bytes, [&first](std::string_view line) {
        first = codepage::fromAnsi(line);
        return false;
    });
    return first;
}

void writeFile(std::string_view name, std::string_view bytes)
{
    const std::optional<Entry> existing = entryForWrite(name);
    const std::string spelling = existing ? existing->name : std::string(name);
    // Rewritten in place and cut to its new length, not emptied first: on ext4 a file
    // truncated to nothing is flushed to disk when it is closed, and the blocks it frees are
    // discarded at once where the volume is mounted so.
    const int fd = ::open(spelling.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        throw FileError("write", name, errno);
    if (existing)
        listingWroteThrough(*existing);
    else
        listingCreated(spelling);
    try {
        struct stat st
        {
        };
        const bool longer = existing && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
            && std::size_t(st.st_size) > bytes.size();
        if (longer && bytes.empty() && ::ftruncate(fd, 0) != 0)
            throw FileError("write", name, errno);
        writeAll(fd, bytes, name);
        if (longer && !bytes.empty() && ::ftruncate(fd, off_t(bytes.size())) != 0)
            throw FileError("write", name, errno);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0 && errno != EINTR)
        throw FileError("write", name, errno);
}

void writeTextLines(std::string_view name, const std::vector<std::u16string_view> &lines)
{
    std::size_t size = 0;
    for (const std::u16string_view line : lines)
        size += line.size() + 2;
    std::string bytes;
    bytes.reserve(size);
    for (const std::u16string_view line : lines) {
        codepage::appendAnsi(line, bytes);
        bytes += "\r\n";
    }
    writeFile(name, bytes);
}

bool deleteFile(std::string_view name)
{
    const std::optional<std::string> spelling = findFile(name);
    if (!spelling)
        return false;
    if (::unlink(spelling->c_str()) != 0) {
        if (errno != ENOENT)
            throw FileError("delete", name, errno);
        listingRemoved(*spelling);
        return false;
    }
    listingRemoved(*spelling);
    return true;
}

void deleteAllSpellings(std::string_view name)
{
    for (const Entry &entry : matchingEntries(name)) {
        if (entry.directory)
            continue;
        if (::unlink(entry.name.c_str()) != 0 && errno != ENOENT)
            throw FileError("delete", entry.name, errno);
        listingRemoved(entry.name);
    }
}

} // namespace fileapi

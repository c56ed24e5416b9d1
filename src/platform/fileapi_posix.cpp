#include "fileapi.h"

#include "asciiname.h"
#include "codepage.h"
#include "fileapi_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace fileapi {
namespace {

using Entry = Listing::Entry;

std::string reason(int errorNumber)
{
    return std::system_category().message(errorNumber);
}

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};

Entry::Type typeOf(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return Entry::File;
    case DT_DIR:
        return Entry::Directory;
    case DT_LNK:
        return Entry::Link;
    case DT_UNKNOWN:
        return Entry::Unknown;
    default:
        return Entry::Other;
    }
}

// A link, or an entry of a file system that does not say, is what it leads to.
bool leadsToDirectory(const Entry &entry)
{
    if (entry.type != Entry::Link && entry.type != Entry::Unknown)
        return entry.type == Entry::Directory;
    struct stat st
    {
    };
    return ::stat(entry.name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void writeAll(int fd, std::string_view bytes, std::string_view name)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError("write", name, reason(errno));
        }
        bytes.remove_prefix(std::size_t(n));
    }
}

// The parts one after the other, in as few calls as the system takes them in.
void writeAll(int fd, const std::vector<std::string_view> &parts, std::string_view name)
{
    std::vector<iovec> left;
    left.reserve(parts.size());
    for (const std::string_view part : parts) {
        if (!part.empty())
            left.push_back(iovec { const_cast<char *>(part.data()), part.size() });
    }
    for (std::size_t at = 0; at < left.size();) {
        const ssize_t n
            = ::writev(fd, left.data() + at, int(std::min<std::size_t>(left.size() - at, IOV_MAX)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError("write", name, reason(errno));
        }
        for (std::size_t written = std::size_t(n); written > 0;) {
            iovec &part = left[at];
            const std::size_t taken = std::min(written, part.iov_len);
            part.iov_base = static_cast<char *>(part.iov_base) + taken;
            part.iov_len -= taken;
            written -= taken;
            at += part.iov_len == 0;
        }
    }
}

// A descriptor closed when it goes, unless released.
struct Fd
{
    int fd;
    explicit Fd(int opened)
        : fd(opened)
    {
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens the normal entry for `name` to read it, when it is a regular file (a link to one
// counts); FileError when there is none or it is something else. Opened without blocking, so
// that a FIFO does not wait for a writer, and read blocking as usual.
int openPathToRead(const char *path, std::string_view name, int openFlags, struct stat &st)
{
    Fd file { ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | openFlags) };
    if (file.fd < 0 && errno == ELOOP && (openFlags & O_NOFOLLOW) != 0)
        throw FileError("read", name, "A link, which is not followed");
    if (file.fd < 0)
        throw FileError("read", name, reason(errno));
    if (::fstat(file.fd, &st) != 0)
        throw FileError("read", name, reason(errno));
    if (!S_ISREG(st.st_mode))
        throw FileError("read", name, "Not a regular file");
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw FileError("read", name, reason(errno));
    return std::exchange(file.fd, -1);
}

int openToRead(std::string_view name, const Listing &listing, struct stat &st)
{
    const std::optional<std::string> spelling = listing.findFile(name);
    if (!spelling)
        throw FileError("read", name, reason(ENOENT));
    return openPathToRead(spelling->c_str(), name, 0, st);
}

// Reads up to `count` bytes into `into`, fewer only at the end of the file; how many.
std::size_t readSome(int fd, char *into, std::size_t count, std::string_view name)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, into + got, count - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError("read", name, reason(errno));
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return got;
}

// The working directory's regular file `spelling`, opened to be rewritten, or a new one made
// in its place: never what a link leads to, a FIFO or device, or a file that has another name
// as well, whose other name would see the bytes. `oldSize`: the size of the file that was
// there, 0 for one made new.
int openToWrite(const std::string &spelling, std::string_view name, std::size_t &oldSize)
{
    // A few rounds, for an entry that another program changes meanwhile.
    for (int round = 0; round < 4; ++round) {
        struct stat st
        {
        };
        if (::lstat(spelling.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                throw FileError("write", name, reason(EISDIR));
            if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
                Fd file { ::open(
                    spelling.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) };
                struct stat opened
                {
                };
                if (file.fd >= 0 && ::fstat(file.fd, &opened) == 0 && S_ISREG(opened.st_mode)
                    && opened.st_nlink == 1 && opened.st_ino == st.st_ino
                    && opened.st_dev == st.st_dev) {
                    oldSize = opened.st_size > 0 ? std::size_t(opened.st_size) : 0;
                    return std::exchange(file.fd, -1);
                }
                if (file.fd < 0 && errno != ENOENT && errno != ELOOP && errno != ENXIO)
                    throw FileError("write", name, reason(errno));
                continue; // it changed: look again
            }
            // Replaced, not written through: only the entry goes, not what it leads to.
            if (::unlink(spelling.c_str()) != 0 && errno != ENOENT)
                throw FileError("write", name, reason(errno));
        } else if (errno != ENOENT) {
            throw FileError("write", name, reason(errno));
        }
        const int fd
            = ::open(spelling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            oldSize = 0;
            return fd;
        }
        if (errno != EEXIST)
            throw FileError("write", name, reason(errno));
    }
    throw FileError("write", name, "Another program keeps changing it");
}

} // namespace

namespace detail {

// What findFile counts: neither hidden nor a directory, and not a dangling link.
bool isNormal(const Entry &entry)
{
    if (entry.name.starts_with('.'))
        return false;
    if (entry.type != Entry::Link && entry.type != Entry::Unknown)
        return entry.type != Entry::Directory;
    struct stat st
    {
    };
    return ::stat(entry.name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace detail

void Listing::listFolder(const std::string &path)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir)
        throw FileError("list", path, reason(errno));
    while (const dirent *d = ::readdir(dir.get())) {
        const std::string_view name(d->d_name);
        if (name == "." || name == "..")
            continue;
        Entry entry { std::string(name), typeOf(d->d_type) };
        if (entry.type == Entry::Unknown) {
            struct stat st
            {
            };
            const std::string full = path + '/' + entry.name;
            entry.type = ::lstat(full.c_str(), &st) != 0 ? Entry::Other
                : S_ISREG(st.st_mode)                    ? Entry::File
                : S_ISDIR(st.st_mode)                    ? Entry::Directory
                : S_ISLNK(st.st_mode)                    ? Entry::Link
                                                         : Entry::Other;
        }
        m_entries.push_back(std::move(entry));
    }
}

void Listing::list(std::string_view only)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir("."));
    if (!dir) {
        const int error = errno;
        if (!only.empty())
            throw FileError("list the directory for", only, reason(error));
        char path[4096];
        throw FileError("list", ::getcwd(path, sizeof path) ? path : ".", reason(error));
    }
    while (const dirent *d = ::readdir(dir.get())) {
        const std::string_view name(d->d_name);
        if (name == "." || name == "..")
            continue;
        if (only.empty() || asciiname::equalsIgnoringAsciiCase(name, only))
            m_entries.push_back(Entry { std::string(name), typeOf(d->d_type) });
    }
}

namespace {

// The file's bytes, from a descriptor that openPathToRead gave, into the memory `room` gives.
std::size_t readOpened(int fd, const struct stat &st, std::string_view name, const Room &room)
{
    const Fd file { fd };
    return detail::readWhole(st.st_size > 0 ? std::size_t(st.st_size) : 0, room, name,
        [&](char *into, std::size_t count) { return readSome(file.fd, into, count, name); });
}

} // namespace

std::string readPath(const std::string &path)
{
    struct stat st
    {
    };
    const int fd = openPathToRead(path.c_str(), path, O_NOFOLLOW, st);
    std::string bytes;
    const std::size_t size = readOpened(fd, st, path, detail::roomOf(bytes));
    bytes.resize(size);
    return bytes;
}

void replacePath(const std::string &path, const std::string &temporary, std::string_view bytes)
{
    Fd file { ::open(
        temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666) };
    if (file.fd < 0)
        throw FileError("write", temporary, reason(errno));
    try {
        writeAll(file.fd, bytes, path);
        if (::close(std::exchange(file.fd, -1)) != 0 && errno != EINTR)
            throw FileError("write", path, reason(errno));
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            throw FileError("write", path, reason(errno));
    } catch (const FileError &) {
        ::unlink(temporary.c_str());
        throw;
    }
}

std::size_t readFile(std::string_view name, const Listing &listing, const Room &room)
{
    struct stat st
    {
    };
    const int fd = openToRead(name, listing, st);
    return readOpened(fd, st, name, room);
}

std::u16string readFirstTextLine(std::string_view name, const Listing &listing)
{
    struct stat st
    {
    };
    const Fd file { openToRead(name, listing, st) };
    std::string bytes(kLineLimit, '\0');
    bytes.resize(readSome(file.fd, bytes.data(), bytes.size(), name));
    return codepage::fromAnsi(std::string_view(bytes).substr(0, bytes.find('\r')));
}

void writeFile(
    std::string_view name, const std::vector<std::string_view> &parts, const Listing &listing)
{
    const std::vector<Entry> existing = listing.entries(name);
    const std::string spelling = existing.empty() ? std::string(name) : existing.front().name;
    std::size_t oldSize = 0;
    Fd file { openToWrite(spelling, name, oldSize) };
    std::size_t size = 0;
    for (const std::string_view part : parts)
        size += part.size();
    // Rewritten in place and cut to its new length, not emptied first: on ext4 a file
    // truncated to nothing is flushed to disk when it is closed, and the blocks it frees are
    // discarded at once where the volume is mounted so.
    const bool longer = oldSize > size;
    if (longer && size == 0 && ::ftruncate(file.fd, 0) != 0)
        throw FileError("write", name, reason(errno));
    writeAll(file.fd, parts, name);
    if (longer && size != 0 && ::ftruncate(file.fd, off_t(size)) != 0)
        throw FileError("write", name, reason(errno));
    if (::close(std::exchange(file.fd, -1)) != 0 && errno != EINTR)
        throw FileError("write", name, reason(errno));
}

bool deleteFile(std::string_view name)
{
    const std::optional<std::string> spelling = findFile(name);
    if (!spelling)
        return false;
    if (::unlink(spelling->c_str()) != 0) {
        if (errno != ENOENT)
            throw FileError("delete", name, reason(errno));
        return false;
    }
    return true;
}

void deleteAllSpellings(std::string_view name, const Listing &listing)
{
    for (const Entry &entry : listing.entries(name)) {
        if (leadsToDirectory(entry))
            continue;
        if (::unlink(entry.name.c_str()) != 0 && errno != ENOENT)
            throw FileError("delete", entry.name, reason(errno));
    }
}

} // namespace fileapi

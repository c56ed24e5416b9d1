#include "fileapi.h"

#include "asciiname.h"
#include "codepage.h"

#include <cerrno>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

// Opens the normal entry for `name` to read it; FileError when there is none.
int openToRead(std::string_view name, const Listing &listing)
{
    const std::optional<std::string> spelling = listing.findFile(name);
    if (!spelling)
        throw FileError("read", name, reason(ENOENT));
    const int fd = ::open(spelling->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileError("read", name, reason(errno));
    return fd;
}

} // namespace

Listing::Listing()
{
    list({});
}

Listing::Listing(std::string_view name)
{
    list(name);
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

std::vector<Entry> Listing::entries(std::string_view name) const
{
    std::vector<Entry> found;
    for (const Entry &entry : m_entries) {
        if (entry.name == name)
            found.insert(found.begin(), entry);
        else if (asciiname::equalsIgnoringAsciiCase(entry.name, name))
            found.push_back(entry);
    }
    return found;
}

std::optional<std::string> Listing::findFile(std::string_view name) const
{
    for (Entry &entry : entries(name)) {
        if (isNormal(entry))
            return std::move(entry.name);
    }
    return std::nullopt;
}

std::optional<std::string> findFile(std::string_view name)
{
    return Listing(name).findFile(name);
}

std::string readFile(std::string_view name, std::size_t room)
{
    return readFile(name, Listing(name), room);
}

std::string readFile(std::string_view name, const Listing &listing, std::size_t room)
{
    const int fd = openToRead(name, listing);
    struct stat st
    {
    };
    std::size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? std::size_t(st.st_size) : 0;
    std::string bytes;
    bytes.reserve(expected + 1 + room);
    // One read more than the size said, to see the end (or a file that grew meanwhile).
    std::size_t size = 0;
    for (;;) {
        if (size == bytes.size())
            bytes.resize(
                std::max<std::size_t>(size * 2, std::max<std::size_t>(expected + 1, 4096)));
        const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throw FileError("read", name, reason(error));
        }
        if (n == 0)
            break;
        size += std::size_t(n);
    }
    ::close(fd);
    bytes.resize(size);
    return bytes;
}

std::u16string readFirstTextLine(std::string_view name, const Listing &listing)
{
    const std::string bytes = readFile(name, listing);
    return codepage::fromAnsi(std::string_view(bytes).substr(0, bytes.find('\r')));
}

void writeFile(std::string_view name, std::string_view bytes)
{
    writeFile(name, bytes, Listing(name));
}

void writeFile(std::string_view name, std::string_view bytes, const Listing &listing)
{
    const std::vector<Entry> existing = listing.entries(name);
    const bool exists = !existing.empty();
    const std::string spelling = exists ? existing.front().name : std::string(name);
    // Rewritten in place and cut to its new length, not emptied first: on ext4 a file
    // truncated to nothing is flushed to disk when it is closed, and the blocks it frees are
    // discarded at once where the volume is mounted so.
    const int fd = ::open(spelling.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        throw FileError("write", name, reason(errno));
    try {
        struct stat st
        {
        };
        const bool longer = exists && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
            && std::size_t(st.st_size) > bytes.size();
        if (longer && bytes.empty() && ::ftruncate(fd, 0) != 0)
            throw FileError("write", name, reason(errno));
        writeAll(fd, bytes, name);
        if (longer && !bytes.empty() && ::ftruncate(fd, off_t(bytes.size())) != 0)
            throw FileError("write", name, reason(errno));
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0 && errno != EINTR)
        throw FileError("write", name, reason(errno));
}

void writeTextLines(
    std::string_view name, const std::vector<std::u16string_view> &lines, const Listing &listing)
{
    std::string bytes;
    for (const std::u16string_view line : lines) {
        codepage::appendAnsi(line, bytes);
        bytes += "\r\n";
    }
    writeFile(name, bytes, listing);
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

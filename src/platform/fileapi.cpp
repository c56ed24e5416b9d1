#include "fileapi.h"

#include "asciiname.h"
#include "codepage.h"
#include "fileapi_system.h"

#include <algorithm>
#include <utility>

// The part of the file layer that is the same on every system: the lookups in a listing and
// the shorthands that make a listing of their own. Listing, reading, writing and deleting are
// the system's own (fileapi_posix.cpp, fileapi_win.cpp).
namespace fileapi {

using Entry = Listing::Entry;

Listing::Listing()
{
    list({});
}

Listing::Listing(std::string_view name)
{
    list(name);
}

Listing Listing::ofFolder(const std::string &path)
{
    Listing listing(Empty {});
    listing.listFolder(path);
    return listing;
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
        if (detail::isNormal(entry))
            return std::move(entry.name);
    }
    return std::nullopt;
}

std::optional<std::string> findFile(std::string_view name)
{
    return Listing(name).findFile(name);
}

std::string readFile(std::string_view name)
{
    return readFile(name, Listing(name));
}

std::string readFile(std::string_view name, const Listing &listing)
{
    std::string bytes;
    const std::size_t size = readFile(name, listing, detail::roomOf(bytes));
    bytes.resize(size);
    return bytes;
}

void writeFile(std::string_view name, std::string_view bytes)
{
    writeFile(name, bytes, Listing(name));
}

void writeTextLines(
    std::string_view name, const std::vector<std::u16string_view> &lines, const Listing &listing)
{
    std::string bytes;
    for (const std::u16string_view line : lines) {
        bytes += codepage::toAnsi(line);
        bytes += "\r\n";
    }
    writeFile(name, bytes, listing);
}

namespace detail {

std::size_t readWhole(std::size_t expected, const Room &room, std::string_view name,
    const std::function<std::size_t(char *into, std::size_t count)> &readSome)
{
    if (expected > kReadLimit)
        throw FileError("read", name, "Larger than 64 MiB");
    // One byte past the size the file gave, to see its end (or that it grew meanwhile), and
    // at most one past the bound, to tell a file of the bound from a longer one.
    std::size_t size = 0;
    for (std::size_t want = expected + 1;;
         want = std::min(kReadLimit + 1, std::max<std::size_t>(want * 2, 4096))) {
        char *const into = room(want);
        size += readSome(into + size, want - size);
        if (size < want)
            return size;
        if (size > kReadLimit)
            throw FileError("read", name, "Larger than 64 MiB");
    }
}

Room roomOf(std::string &bytes)
{
    return [&bytes](std::size_t size) {
        bytes.resize(size);
        return bytes.data();
    };
}

} // namespace detail

} // namespace fileapi

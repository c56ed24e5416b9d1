#include "fileapi.h"

#include "asciiname.h"
#include "codepage.h"
#include "fileapi_system.h"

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

} // namespace fileapi

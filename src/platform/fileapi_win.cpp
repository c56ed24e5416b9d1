#include "fileapi.h"

#include "asciiname.h"
#include "codepage.h"
#include "fileapi_system.h"

#include "win32.h"

#include <algorithm>
#include <utility>

// The Windows file layer. Names are UTF-8 in the interface and UTF-16 towards the system. A
// listing compares names ignoring ASCII case, as the POSIX layer does: the file system ignores
// case by itself, but not in a folder marked case-sensitive, and a search for the name alone
// would also match an entry by its short 8.3 name.
namespace fileapi {
namespace {

using Entry = Listing::Entry;

std::string utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(
        CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The system's own words for an error, in the user's language.
std::string reason(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    if (n == 0)
        return "system error " + std::to_string(error);
    std::wstring_view message(text, n);
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n'))
        message.remove_suffix(1);
    std::string result = utf8(message);
    LocalFree(text);
    return result;
}

struct Handle
{
    HANDLE h;
    explicit Handle(HANDLE handle)
        : h(handle)
    {
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    // Closes it now, for the error CloseHandle may give.
    bool close()
    {
        const bool ok = CloseHandle(h) != FALSE;
        h = INVALID_HANDLE_VALUE;
        return ok;
    }
};

// The entry's kind by its attributes. A hidden or system file is Other: the normal attribute
// filter leaves it out, as it leaves out what is neither a file nor a link. A folder, and a
// link to one (a junction or a folder link), is a Directory.
Entry::Type typeOf(DWORD attributes)
{
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return Entry::Directory;
    if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0)
        return Entry::Other;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return Entry::Link;
    return Entry::File;
}

// A link to a file counts as the file; one that leads nowhere, or to a folder, is absent.
bool leadsToFile(const std::wstring &name)
{
    const Handle file { CreateFileW(name.c_str(), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr) };
    BY_HANDLE_FILE_INFORMATION info {};
    return file.h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file.h, &info)
        && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Opens the normal entry for `name` to read it, when it is a file on disk (a link to one
// counts); FileError when there is none or it is something else, a device a name may stand
// for.
HANDLE openToRead(std::string_view name, const Listing &listing)
{
    const std::optional<std::string> spelling = listing.findFile(name);
    if (!spelling)
        throw FileError("read", name, reason(ERROR_FILE_NOT_FOUND));
    Handle file { CreateFileW(wideOfUtf8(*spelling).c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_SEQUENTIAL_SCAN, nullptr) };
    if (file.h == INVALID_HANDLE_VALUE)
        throw FileError("read", name, reason(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info {};
    if (GetFileType(file.h) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.h, &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw FileError("read", name, "Not a regular file");
    return std::exchange(file.h, INVALID_HANDLE_VALUE);
}

// Reads up to `count` bytes into `into`, fewer only at the end of the file; how many.
std::size_t readSome(HANDLE file, char *into, std::size_t count, std::string_view name)
{
    std::size_t got = 0;
    while (got < count) {
        const DWORD want = DWORD(std::min<std::size_t>(count - got, DWORD(1) << 30));
        DWORD n = 0;
        if (!ReadFile(file, into + got, want, &n, nullptr))
            throw FileError("read", name, reason(GetLastError()));
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

// The whole file into the memory that `room` gives; `expected` is the size it gave.
std::size_t readInto(HANDLE file, std::size_t expected, const Room &room, std::string_view name)
{
    return detail::readWhole(expected, room, name,
        [&](char *into, std::size_t count) { return readSome(file, into, count, name); });
}

// The working directory's file `spelling`, opened to be rewritten, or a new one made in its
// place: never what a link leads to, a device, or a file that has another name as well, whose
// other name would see the bytes. Such an entry is replaced: only the entry goes, not what it
// leads to.
HANDLE openToWrite(const std::wstring &spelling, std::string_view name)
{
    // A few rounds, for an entry that another program changes meanwhile.
    for (int round = 0; round < 4; ++round) {
        Handle file { CreateFileW(spelling.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr) };
        if (file.h != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION info {};
            if (!GetFileInformationByHandle(file.h, &info))
                throw FileError("write", name, reason(GetLastError()));
            if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
                && info.nNumberOfLinks == 1 && GetFileType(file.h) == FILE_TYPE_DISK)
                return std::exchange(file.h, INVALID_HANDLE_VALUE);
            file.close();
            if (!DeleteFileW(spelling.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
                throw FileError("write", name, reason(GetLastError()));
        } else if (const DWORD error = GetLastError();
                   error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            throw FileError("write", name, reason(error));
        }
        const HANDLE made = CreateFileW(spelling.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
            CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (made != INVALID_HANDLE_VALUE)
            return made;
        if (const DWORD error = GetLastError(); error != ERROR_FILE_EXISTS)
            throw FileError("write", name, reason(error));
    }
    throw FileError("write", name, "Another program keeps changing it");
}

} // namespace

namespace detail {

// What findFile counts: neither a directory nor hidden nor system (read-only and archive files
// count), and not a link that leads nowhere.
bool isNormal(const Entry &entry)
{
    if (entry.type == Entry::Link)
        return leadsToFile(wideOfUtf8(entry.name));
    return entry.type == Entry::File;
}

} // namespace detail

void Listing::list(std::string_view only)
{
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(
        L"*", FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    auto fail = [only](DWORD error) {
        if (!only.empty())
            throw FileError("list the directory for", only, reason(error));
        wchar_t path[MAX_PATH];
        const DWORD n = GetCurrentDirectoryW(MAX_PATH, path);
        throw FileError("list", n > 0 && n < MAX_PATH ? utf8({ path, n }) : ".", reason(error));
    };
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            fail(error);
        return;
    }
    do {
        const std::wstring_view wideName(data.cFileName);
        if (wideName == L"." || wideName == L"..")
            continue;
        std::string name = utf8(wideName);
        if (only.empty() || asciiname::equalsIgnoringAsciiCase(name, only))
            m_entries.push_back(Entry { std::move(name), typeOf(data.dwFileAttributes) });
    } while (FindNextFileW(find, &data));
    const DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES)
        fail(error);
}

std::size_t readFile(std::string_view name, const Listing &listing, const Room &room)
{
    const Handle file { openToRead(name, listing) };
    LARGE_INTEGER size {};
    const std::size_t expected
        = GetFileSizeEx(file.h, &size) && size.QuadPart > 0 ? std::size_t(size.QuadPart) : 0;
    return readInto(file.h, expected, room, name);
}

void Listing::listFolder(const std::string &path)
{
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(wideOfUtf8(path + "\\*").c_str(), FindExInfoBasic, &data,
        FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            throw FileError("list", path, reason(error));
        return;
    }
    do {
        const std::wstring_view wideName(data.cFileName);
        if (wideName == L"." || wideName == L"..")
            continue;
        // A hidden file of a folder of scripts is still a file; only links are set apart.
        const DWORD attributes = data.dwFileAttributes;
        const Entry::Type type = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Entry::Link
            : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0                        ? Entry::Directory
            : (attributes & FILE_ATTRIBUTE_DEVICE) != 0                           ? Entry::Other
                                                                                  : Entry::File;
        m_entries.push_back(Entry { utf8(wideName), type });
    } while (FindNextFileW(find, &data));
    const DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES)
        throw FileError("list", path, reason(error));
}

std::string readPath(const std::string &path)
{
    const Handle file { CreateFileW(wideOfUtf8(path).c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr) };
    if (file.h == INVALID_HANDLE_VALUE)
        throw FileError("read", path, reason(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info {};
    if (!GetFileInformationByHandle(file.h, &info))
        throw FileError("read", path, reason(GetLastError()));
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        throw FileError("read", path, "A link, which is not followed");
    if (GetFileType(file.h) != FILE_TYPE_DISK
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw FileError("read", path, "Not a regular file");
    LARGE_INTEGER size {};
    const std::size_t expected
        = GetFileSizeEx(file.h, &size) && size.QuadPart > 0 ? std::size_t(size.QuadPart) : 0;
    std::string bytes;
    const std::size_t read = readInto(file.h, expected, detail::roomOf(bytes), path);
    bytes.resize(read);
    return bytes;
}

void replacePath(const std::string &path, const std::string &temporary, std::string_view bytes)
{
    const std::wstring temporaryName = wideOfUtf8(temporary);
    Handle file { CreateFileW(temporaryName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr) };
    if (file.h == INVALID_HANDLE_VALUE)
        throw FileError("write", temporary, reason(GetLastError()));
    DWORD error = ERROR_SUCCESS;
    while (!bytes.empty() && error == ERROR_SUCCESS) {
        const DWORD want = DWORD(std::min<std::size_t>(bytes.size(), DWORD(1) << 30));
        DWORD written = 0;
        if (!WriteFile(file.h, bytes.data(), want, &written, nullptr))
            error = GetLastError();
        bytes.remove_prefix(written);
    }
    if (!file.close() && error == ERROR_SUCCESS)
        error = GetLastError();
    // MoveFileEx replaces a link itself, not what it leads to.
    if (error == ERROR_SUCCESS
        && !MoveFileExW(temporaryName.c_str(), wideOfUtf8(path).c_str(), MOVEFILE_REPLACE_EXISTING))
        error = GetLastError();
    if (error != ERROR_SUCCESS) {
        DeleteFileW(temporaryName.c_str());
        throw FileError("write", path, reason(error));
    }
}

std::u16string readFirstTextLine(std::string_view name, const Listing &listing)
{
    const Handle file { openToRead(name, listing) };
    std::string bytes(kLineLimit, '\0');
    bytes.resize(readSome(file.h, bytes.data(), bytes.size(), name));
    return codepage::fromAnsi(std::string_view(bytes).substr(0, bytes.find('\r')));
}

void writeFile(
    std::string_view name, const std::vector<std::string_view> &parts, const Listing &listing)
{
    const std::vector<Entry> existing = listing.entries(name);
    Handle file { openToWrite(wideOfUtf8(existing.empty() ? name : existing.front().name), name) };
    // Rewritten from its start and cut to its new length.
    for (std::string_view bytes : parts) {
        while (!bytes.empty()) {
            const DWORD want = DWORD(std::min<std::size_t>(bytes.size(), DWORD(1) << 30));
            DWORD written = 0;
            if (!WriteFile(file.h, bytes.data(), want, &written, nullptr))
                throw FileError("write", name, reason(GetLastError()));
            bytes.remove_prefix(written);
        }
    }
    if (!SetEndOfFile(file.h))
        throw FileError("write", name, reason(GetLastError()));
    if (!file.close())
        throw FileError("write", name, reason(GetLastError()));
}

bool deleteFile(std::string_view name)
{
    const std::optional<std::string> spelling = findFile(name);
    if (!spelling)
        return false;
    if (!DeleteFileW(wideOfUtf8(*spelling).c_str())) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return false;
        throw FileError("delete", name, reason(error));
    }
    return true;
}

void deleteAllSpellings(std::string_view name, const Listing &listing)
{
    // Hidden and system files too: the compiler could not write its own over them.
    for (const Entry &entry : listing.entries(name)) {
        if (entry.type == Entry::Directory)
            continue;
        if (DeleteFileW(wideOfUtf8(entry.name).c_str()))
            continue;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            throw FileError("delete", entry.name, reason(error));
    }
}

} // namespace fileapi

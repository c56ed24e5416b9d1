#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Files in the current working directory, named without a path. Names match without regard
// to ASCII case, as on the compiler's home system: each lookup lists the directory and
// prefers the exact spelling. Text files are in the ANSI code page with CR LF line ends.
namespace fileapi {

// Only regular files are read (a link to one counts), each up to a bound: a FIFO or a device
// in the working directory must not make the tool wait or fill its memory.
inline constexpr std::size_t kReadLimit = std::size_t(64) << 20; // a whole file: 64 MiB
inline constexpr std::size_t kLineLimit = std::size_t(64) << 10; // a first line: 64 KiB

// A file operation failed; what() reads e.g. `Cannot write "script.bas": No space left on
// device`, with `action` = "write" and the system's reason.
class FileError : public std::runtime_error
{
public:
    FileError(std::string_view action, std::string_view name, std::string_view reason)
        : std::runtime_error("Cannot " + std::string(action) + " \"" + std::string(name)
            + "\": " + std::string(reason))
        , m_reason(reason)
    {
    }
    // The system's reason alone, for a caller that names the file its own way.
    const std::string &reason() const { return m_reason; }

private:
    std::string m_reason;
};

// One listing of the working directory. A run that looks up several names passes it to the
// functions below instead of having each of them list the directory again. It shows the
// directory as it was when it was made, the run's own changes included in none: list anew
// after a change that a later lookup must see.
class Listing
{
public:
    // Every entry; FileError when the directory can't be listed.
    Listing();
    // Only the entries for `name` in any spelling, as one lookup needs.
    explicit Listing(std::string_view name);

    // The on-disk spelling of a normal entry for `name`: one that is neither a directory nor
    // hidden (a dot name). A dangling link counts as absent.
    std::optional<std::string> findFile(std::string_view name) const;

    struct Entry
    {
        enum Type { File, Directory, Link, Other, Unknown }; // as the listing gives it
        std::string name;
        Type type = Unknown;
    };
    // The entries for `name` in any spelling, the exact one first.
    std::vector<Entry> entries(std::string_view name) const;

    // Every entry of the folder at `path` (not the working directory), names as the system
    // gives them (on POSIX, bytes that need not be UTF-8); an entry whose type the listing
    // does not say is looked at, so only Link, File, Directory and Other are given.
    static Listing ofFolder(const std::string &path);
    const std::vector<Entry> &all() const { return m_entries; }

private:
    struct Empty
    {
    };
    explicit Listing(Empty) { }
    void list(std::string_view only);
    void listFolder(const std::string &path);
    std::vector<Entry> m_entries;
};

// As Listing::findFile, from a listing of its own.
std::optional<std::string> findFile(std::string_view name);

// All bytes of the normal entry for `name`; FileError when there is none or it can't be read.
std::string readFile(std::string_view name);
std::string readFile(std::string_view name, const Listing &listing);

// Memory that bytes are read into: asked for `size` bytes, it makes itself that large, keeping
// what it holds, and gives where it starts. What it adds need not be zeroed.
using Room = std::function<char *(std::size_t size)>;

// As readFile, into the memory that `room` gives: first the size the file gives and one byte
// more (to see its end), more when it grew meanwhile. Returns how many bytes were read, at the
// start of that memory, which may be larger.
std::size_t readFile(std::string_view name, const Listing &listing, const Room &room);

// The first line of a text file: the bytes up to the first CR (a lone LF is an ordinary
// character), converted from the code page; empty for an empty file.
std::u16string readFirstTextLine(std::string_view name, const Listing &listing);

// Creates or empties the file (reusing an entry of another spelling) and writes `bytes`, or
// each of `parts` in turn.
void writeFile(std::string_view name, std::string_view bytes);
void writeFile(
    std::string_view name, const std::vector<std::string_view> &parts, const Listing &listing);
inline void writeFile(std::string_view name, std::string_view bytes, const Listing &listing)
{
    writeFile(name, std::vector<std::string_view> { bytes }, listing);
}

// As writeFile, each line converted to the code page and followed by CR LF.
void writeTextLines(
    std::string_view name, const std::vector<std::u16string_view> &lines, const Listing &listing);

// Files of a folder given by path, such as a folder of scripts, under the same rules as the
// working directory's: a link is never followed, only a regular file is read, each up to
// kReadLimit and opened without blocking; a file is replaced whole, never written through.
// FileError names the path.

// All bytes of the regular file at `path`; FileError for a link, a FIFO, a device, a folder
// or a file larger than kReadLimit.
std::string readPath(const std::string &path);

// Writes `bytes` into `temporary` (made new; it must not exist) and renames it to `path`,
// replacing whatever entry is there (a link goes, what it led to is not touched). The
// temporary file is removed on failure.
void replacePath(const std::string &path, const std::string &temporary, std::string_view bytes);

// Deletes the entry that findFile gives; false when there is none.
bool deleteFile(std::string_view name);

// Deletes every entry for `name` in any spelling, except directories.
void deleteAllSpellings(std::string_view name, const Listing &listing);

} // namespace fileapi

#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Files in the current working directory, named without a path. Names match without regard
// to ASCII case, as on the compiler's home system: a lookup lists the directory once and
// prefers the exact spelling. Text files are in the ANSI code page with CR LF line ends.
namespace fileapi {

// A file operation failed; what() reads e.g. `Cannot write "script.bas": No space left on
// device`, with `action` = "write".
class FileError : public std::runtime_error
{
public:
    FileError(std::string_view action, std::string_view name, int errorNumber);
    int errorNumber() const { return m_errorNumber; }

private:
    int m_errorNumber;
};

struct Listing;

// While one lives, lookups on this thread share one listing of the working directory, which
// this thread's own writes and deletions keep up to date, instead of listing it for every
// name. For a stretch in which nothing else changes the directory: relist() after another
// program may have. One made while another lives on the thread shares that one's listing.
class SharedListing
{
public:
    SharedListing();
    ~SharedListing();
    SharedListing(const SharedListing &) = delete;
    SharedListing &operator=(const SharedListing &) = delete;

    // The next lookup lists the directory again.
    void relist();

private:
    std::unique_ptr<Listing> m_listing; // when this one made the listing
};

// The on-disk spelling of a normal entry for `name`: one that is neither a directory nor
// hidden (a dot name). A dangling link counts as absent.
std::optional<std::string> findFile(std::string_view name);

// All bytes of the normal entry for `name`; FileError when there is none or it can't be read.
std::string readFile(std::string_view name);

// The lines of a text file: a CR LF pair or a lone CR ends a line, a lone LF is an ordinary
// character, and the last line may end at the end of the file.
std::vector<std::u16string> readTextLines(std::string_view name);

// Bytes in a buffer that is not zero-filled first: for files of megabytes. The bytes start
// on a 64-byte boundary: on some processors (AMD EPYC here) the kernel's copy of a read into
// a buffer 16 bytes off such a boundary, where malloc puts large blocks, is eight times
// slower. The block comes from malloc all the same, which hands a freed one out again
// without the kernel clearing new pages for it.
struct ByteBuffer
{
    struct Free
    {
        void operator()(char *block) const { std::free(block); }
    };
    std::unique_ptr<char, Free> block; // as malloc gave it
    char *data = nullptr; // the first byte
    std::size_t size = 0; // the bytes in use
    std::size_t capacity = 0; // the bytes allocated from data on
    std::string_view view() const { return { data, size }; }
};

// A text file's lines as bytes, each followed by CR LF; `lineCount` is set to their number.
// Lines end as for readTextLines; as each byte is one character of the code page and back,
// only the line ends change: a lone CR becomes CR LF, and a last line without one gets it.
// The buffer has room for `room` more bytes after them.
ByteBuffer readTextLineBytes(std::string_view name, std::size_t room, std::size_t &lineCount);

// The first line of a text file by the same rule; empty for an empty file.
std::u16string readFirstTextLine(std::string_view name);

// Creates or empties the file (reusing an entry of another spelling) and writes `bytes`.
void writeFile(std::string_view name, std::string_view bytes);

// As writeFile, each line converted to the code page and followed by CR LF.
void writeTextLines(std::string_view name, const std::vector<std::u16string_view> &lines);

// Deletes the entry that findFile gives; false when there is none.
bool deleteFile(std::string_view name);

// Deletes every entry for `name` in any spelling, except directories.
void deleteAllSpellings(std::string_view name);

} // namespace fileapi

#pragma once

#include "fileapi.h"

// What the shared part of the file layer (fileapi.cpp) asks of each system's own part
// (fileapi_posix.cpp, fileapi_win.cpp). Private to the platform library.
namespace fileapi::detail {

// Whether findFile counts the entry: a file as that system sees one, neither hidden nor a
// directory, and not a link that leads nowhere.
bool isNormal(const Listing::Entry &entry);

// A whole file into the memory that `room` gives, up to kReadLimit: `expected` is the size
// the system gave, `readSome(into, count)` reads up to `count` bytes, fewer only at the end.
// Returns how many bytes were read; FileError, naming `name`, for a file beyond the bound.
std::size_t readWhole(std::size_t expected, const Room &room, std::string_view name,
    const std::function<std::size_t(char *into, std::size_t count)> &readSome);

// A Room of a string.
Room roomOf(std::string &bytes);

} // namespace fileapi::detail

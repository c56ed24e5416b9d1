#pragma once

#include "fileapi.h"

// What the shared part of the file layer (fileapi.cpp) asks of each system's own part
// (fileapi_posix.cpp, fileapi_win.cpp). Private to the platform library.
namespace fileapi::detail {

// Whether findFile counts the entry: a file as that system sees one, neither hidden nor a
// directory, and not a link that leads nowhere.
bool isNormal(const Listing::Entry &entry);

} // namespace fileapi::detail

#pragma once

#include "programkind.h"

#include <string>
#include <vector>

// Wine, through which the POSIX command interpreter runs a Windows compiler. Its programs are
// looked for in the directories of TERVALE_WINE_PATH (separated by ':') when it is set, else in
// those of PATH and then in /usr/lib/wine (where Debian keeps them): the 64-bit loader is
// "wine64" or a 64-bit "wine", the 32-bit one a 32-bit "wine", the server "wineserver64",
// "wineserver32" or "wineserver".
namespace wine {

struct Installation
{
    std::string loader64; // empty when missing
    std::string loader32;
    std::string server;
};

Installation find();

// The loader that runs a program of this kind, or empty with `missing` saying, in a line for
// the operator, what is missing and how to get it. `name` is the program's file name.
std::string loaderFor(const programkind::ProgramKind &kind, const std::string &name,
    const Installation &wine, std::string &missing);

// This process's environment for a Wine program: Wine's own messages off (WINEDEBUG=-all) and
// no Mono or Gecko prompt and no menu entries (WINEDLLOVERRIDES), each unless the operator has
// set it; without DISPLAY and WAYLAND_DISPLAY, so that no window of Wine's comes up.
std::vector<std::string> environment();

// Starts a wineserver of our own for the prefix (WINEPREFIX, else ~/.wine), one that stays
// until endServer(), unless one is running already; once for each prefix.
void keepServer(const Installation &wine);

// Prepares the prefix in the background (wineboot -i, detached, its output to /dev/null).
void preparePrefix(const Installation &wine);

// Ends the wineservers that keepServer() started, with the Wine processes they serve.
void endServer();

} // namespace wine

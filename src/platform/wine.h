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

// The prefix (WINEPREFIX, else ~/.wine) and its server, in wineserver_posix.cpp. What is
// started for a prefix is started once, until endServer(); each call is for the prefix of the
// moment, and safe from any thread.

// Starts a wineserver of our own for the prefix, one that stays until endServer(), unless one
// is running already; then prepares the prefix in the background (wineboot -i, in a process
// that is no child of ours, its output to /dev/null), as Wine would on the prefix's first use.
void preparePrefix(const Installation &wine);

struct Preparation
{
    int descriptor = -1; // while it runs: becomes readable once it has ended; else -1
    std::string failure; // once it has ended: why the prefix cannot be used, or empty
};

// The preparation of the prefix, after waiting up to `milliseconds` (-1: until it has ended)
// for it to end. Without one, or once it has gone well: {-1, ""}.
Preparation preparation(int milliseconds);

// For a preparation that has not ended in the `seconds` it was given: ends it, with what it
// started, and the wineservers that preparePrefix() started (see endServer()), so that the
// next preparePrefix() starts afresh; a line for the operator that says so. One that has ended
// after all is taken as preparation() takes it: its failure, or empty.
std::string endPreparation(int seconds);

// Ends the wineservers that preparePrefix() started, with the Wine programs they serve (the
// compilers among them) and, first, the preparation of their prefix while it runs (wineboot
// and its watcher); a preparation in a prefix that another's server serves is left to finish.
// Only what is safe in a signal handler: a handler may call it, and then end the program.
void endServer();

} // namespace wine

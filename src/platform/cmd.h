#pragma once

#include <cstdint>
#include <string_view>

// The command interpreter that runs a batch file in the working directory.
//
// Ours runs the batch file's one command line itself, without a shell: the first word is the
// program, found in the working directory ignoring case with .COM, .EXE, .BAT and .CMD tried in
// that order (a batch file names another batch file: that one is run in its place); an argument
// that names an existing file of another spelling is passed with the spelling on disk. A Windows
// executable (a file beginning with "MZ") runs through `wine` when it is on PATH; anything else
// is executed directly. The process started is the program itself, so its id is the one to wait
// for.
namespace cmd {

// Show-window 0: the program's standard streams go to /dev/null; 1: it shares ours.
// The process id, or 0 when nothing was started.
std::uint32_t startBatchFile(std::string_view name, int showWindow);

} // namespace cmd

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fileapi {
class Listing;
}

// The command interpreter that runs a batch file in the working directory.
//
// Ours runs the batch file's one command line itself, without a shell: the first word is the
// program, found in the working directory ignoring case with .COM, .EXE, .BAT and .CMD tried in
// that order (a batch file names another batch file: that one is run in its place); an argument
// that names an existing file of another spelling is passed with the spelling on disk. A
// Windows program (an "MZ" file with a PE header for x86-64 or 32-bit x86) runs through Wine
// (see wine.h), its arguments the words as the batch file writes them; one that cannot run
// here (no Wine or not its 32- or 64-bit part, a DOS program, another machine) is not started.
// Anything else is executed directly. The process started is the program itself (or Wine's
// loader running it), so its id is the one to wait for.
namespace cmd {

// Show-window 0: the program's standard streams go to /dev/null; 1: it shares ours.
// The process id, or 0 when nothing was started. When the program is one that cannot run here,
// `whyNot` (when given) says, in a line for the operator, what is missing and how to get it;
// else it is left empty. Windows runs every program it can itself: it has nothing to tell.
std::uint32_t startBatchFile(std::string_view name, int showWindow, std::string *whyNot = nullptr);

// How the preparation of what a Windows compiler needs stands. While it runs, `descriptor`
// becomes readable once it has ended (else it is -1); once it has ended, `failure` says, in a
// line for the operator, why the compiler cannot run (empty when it can, and when there was
// nothing to prepare).
struct CompilerPreparation
{
    int descriptor = -1;
    std::string failure;
};

// Where "NORV.EXE" in the working directory is a Windows program that Wine can run: starts a
// wineserver of our own and prepares Wine's prefix in the background, once for each prefix,
// so that the compiles do not wait for either. For the program's start-up and before a run.
// Windows runs its programs itself: nothing to prepare there.
void prepareWindowsCompiler();
// The same, "NORV.EXE" looked up in a listing of the working directory that the caller made.
void prepareWindowsCompiler(const fileapi::Listing &listing);

// That preparation of the current prefix, after waiting up to `milliseconds` (-1: until it
// has ended) for it to end.
CompilerPreparation windowsCompilerPreparation(int milliseconds);

// For a preparation still running when the `seconds` it was given have passed: ends what was
// started for it, so that the next prepareWindowsCompiler() starts again, and says so in a line
// for the operator. One that has ended meanwhile gives its `failure`.
std::string endWindowsCompilerPreparation(int seconds);

// Ends the wineserver that this process started, if any, with every Wine program it serves
// (a compiler's run and the prefix's preparation among them). For the program's end; safe in
// a signal handler.
void endWindowsCompiler();

} // namespace cmd

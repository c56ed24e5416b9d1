#pragma once

#include "commandline.h"
#include "scripttable.h"

#include <QApplication>
#include <QString>

#include <memory>
#include <optional>

// The program's start, shared by main() and anything that starts the editor the same way.

// Reads the command line before the window system is reached, so that --help, --version and
// usage errors work without a display, then moves into the -C directory. Gives what to do, or
// std::nullopt with *exitCode set when the program is to end here (after printing why).
std::optional<CommandLine> ReadCommandLine(int argc, char *argv[], int *exitCode);

// Opens the window system for the launcher. Without a display (a start over SSH, say) it says
// on standard error that the window needs one and that the commands work without it, and gives
// null: the toolkit itself would abort.
std::unique_ptr<QApplication> OpenWindowSystem(int &argc, char *argv[]);

// The menu start: asks for the game server's folder, starting at the one chosen last, and
// makes it the working directory. False when the user cancels, which ends the program.
bool AskForDirectory();

// Opens the script table; on failure tells the user why, on standard error and in a message
// box, and gives null. Needs the QApplication.
std::unique_ptr<ScriptTable> OpenScriptTable(const QString &database);

#pragma once

#include "scripttable.h"

#include <QString>

#include <memory>
#include <optional>

// The program's start, shared by main() and anything that starts the editor the same way.

// Reads the command line (--database, --help, --version) before the window system is
// reached, so that --help and --version work without a display. Gives the database to open,
// or std::nullopt with *exitCode set when the program is to end here.
std::optional<QString> ReadStartOptions(int argc, char *argv[], int *exitCode);

// Opens the script table; on failure tells the user why in a message box and gives null.
// Needs the QApplication.
std::unique_ptr<ScriptTable> OpenScriptTable(const QString &database);

#pragma once

#include "commandline.h"

class ScriptTable;

// history [NAME] [--export DIR] and restore NAME [--version N]; each gives the exit status.
int HistoryCommand(ScriptTable &table, const CommandLine &commandLine);
int RestoreCommand(ScriptTable &table, const CommandLine &commandLine);

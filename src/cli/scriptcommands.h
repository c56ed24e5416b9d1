#pragma once

#include "commandline.h"

class ScriptTable;

// The four commands, each given the open table; each gives the exit status.
int ListCommand(ScriptTable &table);
int ExportCommand(ScriptTable &table, const CommandLine &commandLine);
int ImportCommand(ScriptTable &table, const CommandLine &commandLine);
int RecompileCommand(ScriptTable &table, const CommandLine &commandLine);

#pragma once

#include "commandline.h"

// Runs the command that the command line names, without a window and without a display:
// makes the application object, opens the script table (a database that wants a password
// that its usual places do not give is an error: nothing is asked on the command line) and
// does the work. Gives the exit status: 0 all went well, 1 a script or the database failed,
// 2 a usage error.
int RunCommand(const CommandLine &commandLine, int argc, char *argv[]);

// The program as one job of a command's parallel compile (the argument below alone on its
// command line; see compilejobs.h): compiles each source that comes on standard input in the
// working directory and answers on standard output, until its input ends.
inline constexpr char CompileJobArgument[] = "--compile-job";
int RunCompileJob();

#pragma once

#include "scriptcompile.h"

#include <QString>

#include <functional>
#include <optional>

class Reporter;

// A command's scripts, compiled on every core. With one job each script is compiled in the
// working directory, as the editor's Ok does. With more, each job is a process of this program
// in a scratch folder of its own (under the system's temporary folder, private to the user)
// that holds the working directory's "NORV.EXE" and "NORV.INC" (linked, else copied) and
// nothing else; the working directory is not written. Either way the command sees each
// script's outcome in name order, exactly as a run alone gives it.

// The processors this process may run on: the default number of jobs.
int DefaultJobCount();

// What a command does with its scripts, each by its index from 0, on the calling thread.
struct CompileSteps
{
    struct Prepared
    {
        std::optional<QString> source; // to compile; none: nothing to compile
        bool last = false; // no script after this one is prepared (the run stops at it)
    };
    // Called in order, up to a few scripts ahead of finish (with one job, while the script
    // before it compiles).
    std::function<Prepared(qsizetype index)> prepare;
    // Called in order, after the script's prepare: with its compile, or nullptr when there
    // was nothing to compile. False ends the run.
    std::function<bool(qsizetype index, const ScriptCompile *compile)> finish;
    // The script's name, for the progress line.
    std::function<QString(qsizetype index)> name;
};

enum class CompileEnd {
    Done,
    Stopped, // a finish gave false
    Interrupted, // SIGINT or SIGTERM: see interruption.h
};

// `jobs` 0: DefaultJobCount(). More than one: never more processes than scripts.
CompileEnd CompileInOrder(qsizetype count, int jobs, const CompileSteps &steps, Reporter &report);

// The job's side, RunCompileJob, is in commands.h: main() starts it.

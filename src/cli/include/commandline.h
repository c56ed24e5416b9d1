#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The program's name in every message it prints, whatever path started it.
inline constexpr char ProgramName[] = "tervale-script-editor";

// What the command line asks for.
struct CommandLine
{
    enum class Command { None, List, Export, Import, Recompile, History, Restore };

    Command command = Command::None; // None: the launcher window
    QString database; // as given, else the default
    std::optional<QString> directory; // -C / --directory
    QString folder; // export and import: DIR; history --export DIR
    bool quiet = false;
    bool askDirectory = false; // the window: the folder asked for before it opens
    bool withData = false; // export
    bool prune = false; // export
    bool dryRun = false; // export and import
    bool allOrNothing = false; // import
    bool deleteMissing = false; // import
    bool store = false; // recompile
    int jobs = 0; // import and recompile: --jobs, 0 when not given (as many as there are cores)
    QString scriptName; // history (null when not given) and restore: NAME
    std::optional<qint64> restoreVersion; // restore --version N
};

// What reading the arguments gave: a command line to follow, or an exit status with the text
// to print first (help and version on standard output, a usage error on standard error).
struct ParsedCommandLine
{
    std::optional<CommandLine> commandLine;
    int exitCode = 0;
    QString output;
    QString error;
};

// Reads the arguments (the first is the program). Touches nothing: no file, no directory.
ParsedCommandLine ParseCommandLine(const QStringList &arguments);

// Makes `directory` the working directory; on failure gives false and why in *error.
bool EnterDirectory(const QString &directory, QString *error);

/*
 * Turns the argument list into a checked CommandLine, or into text and an exit code for the caller
 * to print and use, and separately moves the process into a chosen directory. ParseCommandLine
 * declares the options, parses the arguments, answers help and version, then settles the command
 * and its words; only with the command known can it tell whether the command options given belong
 * to it, and only then are their values copied. Its refusals all return through usageError.
 * Parsing does not touch the working directory, so relative paths are kept as typed and resolve
 * against the directory current when they are used.
 */
#include "commandline.h"

#include "historycommandline.h"
#include "scripttable.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Kept by hand so that it reads as a manual page's synopsis does; dist/tervale-script-editor.1
// follows it.
const char HelpText[] = R"(Usage: tervale-script-editor [OPTION...]
       tervale-script-editor [OPTION...] list
       tervale-script-editor [OPTION...] export DIR [--with-data] [--prune]
                                             [--dry-run]
       tervale-script-editor [OPTION...] import DIR [--all-or-nothing]
                                             [--delete-missing] [--dry-run] [--jobs N]
       tervale-script-editor [OPTION...] recompile [--store] [--jobs N]
       tervale-script-editor [OPTION...] history [NAME] [--export DIR]
       tervale-script-editor [OPTION...] restore NAME [--version N]
The script editor of The Tervale Classic Server. Without a command it opens the
launcher window; a command works on the script table without a window.

Options:
  -C, --directory DIR  Run in DIR: the compiler files NORV.EXE and NORV.INC and
                       the default database are there. Relative paths given
                       with the other options and commands are then taken from
                       DIR.
  --database DATABASE  The script database: a SQLite file, a postgresql:// URL,
                       or odbc: followed by a connection string or DSN.
                       Default: server.db in the working directory.
  --ask-directory      Ask for the game server's folder before the window opens,
                       starting at the one chosen last (the menu entry's start).
  --quiet              Print only the failures while a command runs.
  -h, --help           Print this help and exit.
  -v, --version        Print the program's name and version and exit.
The window also takes Qt's own options, such as -platform NAME.

Commands:
  list                 Print each stored script's name, source length and
                       compiled length, one a line, separated by tabs.
  export DIR           Write each stored script's source into DIR as a file,
                       in the code page with CR LF line ends.
    --with-data        Also write each script's compiled bytes.
    --prune            Remove the files of scripts the table no longer holds,
                       when they are what an export wrote; name each removed.
    --dry-run          Print what would be written or removed; change nothing.
  import DIR           Compile each script file of DIR as Ok does and store
                       the scripts that compile.
    --all-or-nothing   Store nothing unless every file compiles, and then all
                       in one transaction.
    --delete-missing   Delete the stored scripts that have no file in DIR.
    --dry-run          Print what would be stored or deleted; change nothing.
  recompile            Compile every stored script with the current NORV.INC
                       and NORV.EXE, and report the scripts that fail.
    --store            Store the new compiled bytes of the scripts that compile.
  -j, --jobs N         import and recompile: compile N scripts at a time, each in a
                       folder of its own under the temporary folder (default: one
                       for each processor the program may use; 1: one after
                       another in the working directory).
  history [NAME]       Print the kept versions of the scripts that the tool
                       replaced or deleted (of NAME only, when given), newest
                       first: number, time, user, what replaced it, source
                       length and compiled length.
    --export DIR       Write the kept versions into DIR as export does, the
                       newest of each script in DIR/1, the one before in DIR/2.
  restore NAME         Store the newest kept version of NAME again, as Ok
                       stores; the version it replaces is kept in turn.
    --version N        Restore version N (as history numbers them) instead.
Failures are printed as NAME:LINE: message. The files' names: scripts-as-files.md
in the documentation.

Exit status: 0 all went well; 1 a script failed, or the database could not be
opened; 2 a usage error.
)";

// Qt's options for the window: accepted here, and read again by the application object.
const char *const QtValueOptions[] = { "platform", "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style",
    "stylesheet", "name" };
// These take no value. Listed among the value options, one of them would swallow the word after
// it: in "-reverse list" the command would be lost.
const char *const QtFlagOptions[] = { "reverse", "widgetcount" };

// Builds the result for a refused command line: exit code 2 and the message, with commandLine left
// unfilled.
ParsedCommandLine usageError(const QString &text)
{
    ParsedCommandLine parsed;
    parsed.exitCode = 2;
    // Both values go into one arg() call, which replaces in a single pass. Text the user typed may
    // itself hold "%1"; chained calls could substitute into it.
    parsed.error
        = QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(QLatin1StringView(ProgramName), text);
    return parsed;
}

} // namespace

// The order of the checks decides which message a line with several mistakes gets: parser errors
// first, then the command and its words, then options given to the wrong command, then bad values.
ParsedCommandLine ParseCommandLine(const QStringList &arguments)
{
    using Command = CommandLine::Command;
    QCommandLineParser parser;
    // "-platform xcb" as Qt writes its options; "-C DIR" is then the option C.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption version(
        QStringList { QStringLiteral("v"), QStringLiteral("version") });
    // The non-empty value name is what makes the parser expect a value after the option. The
    // description stays empty because the help comes from HelpText, not from the parser.
    const QCommandLineOption directory(
        { QStringLiteral("C"), QStringLiteral("directory") }, QString(), QStringLiteral("DIR"));
    const QCommandLineOption database(
        QStringLiteral("database"), QString(), QStringLiteral("DATABASE"));
    const QCommandLineOption quiet(QStringLiteral("quiet"));
    const QCommandLineOption askDirectory(QStringLiteral("ask-directory"));
    const QCommandLineOption jobs(
        { QStringLiteral("j"), QStringLiteral("jobs") }, QString(), QStringLiteral("N"));
    parser.addOptions({ help, version, directory, database, quiet, askDirectory, jobs });
    // Each command's own options, with the commands they belong to.
    struct CommandOption
    {
        QCommandLineOption option;
        Command command;
        // A second command that takes the option too; None means there is no second one.
        Command alsoOf = Command::None;
    };
    // The positions matter: the code below reads these entries by index, 0 for with-data up to 7
    // for restore's version number. A new entry belongs at the end, or the indexes must be changed
    // with it.
    const CommandOption commandOptions[] = {
        { QCommandLineOption(QStringLiteral("with-data")), Command::Export },
        { QCommandLineOption(QStringLiteral("all-or-nothing")), Command::Import },
        { QCommandLineOption(QStringLiteral("delete-missing")), Command::Import },
        { QCommandLineOption(QStringLiteral("store")), Command::Recompile },
        { QCommandLineOption(QStringLiteral("prune")), Command::Export },
        { QCommandLineOption(QStringLiteral("dry-run")), Command::Export, Command::Import },
        { QCommandLineOption(QStringLiteral("export"), QString(), QStringLiteral("DIR")),
            Command::History },
        { QCommandLineOption(RestoreVersionOption, QString(), QStringLiteral("N")),
            Command::Restore },
    };
    // All of them are declared whatever the command is, since the command is known only after
    // parsing. A misplaced option can then be answered with the commands it belongs to instead of
    // as unknown.
    for (const CommandOption &option : commandOptions)
        parser.addOption(option.option);
    // Declared so that the parser accepts them and takes the word after each as its value: in
    // "-platform offscreen list" the first positional word is then "list", not "offscreen".
    for (const char *name : QtValueOptions)
        parser.addOption(
            QCommandLineOption(QLatin1StringView(name), QString(), QStringLiteral("value")));
    for (const char *name : QtFlagOptions)
        parser.addOption(QCommandLineOption(QLatin1StringView(name)));

    // "-j4" as make takes it: one word, which the long-option mode would read as an option "j4".
    QStringList split;
    for (const QString &argument : arguments) {
        // Digits only, so "-j4" becomes "-j" and "4" while "-jx" passes unchanged and fails in the
        // parser. "-j0" is split as well and refused later by the range check.
        static const QRegularExpression joined(QStringLiteral("^-j([0-9]+)$"));
        if (const QRegularExpressionMatch m = joined.match(argument); m.hasMatch())
            split << QStringLiteral("-j") << m.captured(1);
        else
            split << argument;
    }
    // parse() only reports failure, where process() would print and end the program itself. The
    // program's own --version already holds that name in this parser, so restore's number is
    // declared under RestoreVersionOption and the arguments go through WithRestoreVersion first.
    if (!parser.parse(WithRestoreVersion(split)))
        return usageError(parser.errorText());

    ParsedCommandLine parsed;
    // Tested before the command is looked at, so help is given even beside an unknown command or a
    // missing folder. An unknown option still wins, as parsing has failed by then.
    if (parser.isSet(help)) {
        parsed.output = QLatin1StringView(HelpText);
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.output = QStringLiteral("%1 %2\n").arg(
            QLatin1StringView(ProgramName), QStringLiteral(TERVALE_VERSION));
        return parsed;
    }

    // The command and its words: these four names exactly, so that scripts can rely on them.
    const std::pair<const char *, Command> commands[]
        = { { "list", Command::List }, { "export", Command::Export }, { "import", Command::Import },
              { "recompile", Command::Recompile }, { "history", Command::History },
              { "restore", Command::Restore } };
    QStringList words = parser.positionalArguments();
    CommandLine line;
    // Without a positional word the command stays None, which stands for the launcher window.
    if (!words.isEmpty()) {
        const QString word = words.takeFirst();
        for (const auto &[name, command] : commands) {
            if (word == QLatin1StringView(name))
                line.command = command;
        }
        // None is not in the table, so it is still set here exactly when no name matched. The
        // comparison is case-sensitive: "List" is refused.
        if (line.command == Command::None)
            return usageError(QStringLiteral("unknown command '%1'").arg(word));
        if (line.command == Command::Export || line.command == Command::Import) {
            if (words.isEmpty())
                return usageError(QStringLiteral("%1 needs a folder: %1 DIR").arg(word));
            line.folder = words.takeFirst();
        }
        if (line.command == Command::Restore && words.isEmpty())
            return usageError(QStringLiteral("restore needs a script's name: restore NAME"));
        // For history the name is optional and scriptName is left alone without one; for restore
        // the check above has made sure that a word is there.
        if ((line.command == Command::History || line.command == Command::Restore)
            && !words.isEmpty())
            line.scriptName = words.takeFirst();
    }
    // Each command has taken its words by now, so a word left over is one too many: "export a b"
    // is refused for "b", and "list x" for "x".
    if (!words.isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(words.constFirst()));
    for (const CommandOption &option : commandOptions) {
        // The test of alsoOf against None is needed when no command is given: line.command is None
        // too, and without it "--store" alone would match the unused alsoOf and be accepted for
        // the window.
        if (!parser.isSet(option.option) || option.command == line.command
            || (option.alsoOf != Command::None && option.alsoOf == line.command))
            continue;
        QStringList owners;
        // Collects the owners' names for the message, in the table's order. "recompile --dry-run"
        // finds export and import and reads "--dry-run is an option of the commands export and
        // import"; "list --store" finds only recompile and keeps the singular.
        for (const auto &[name, owner] : commands) {
            if (owner == option.command || owner == option.alsoOf)
                owners << QLatin1StringView(name);
        }
        return usageError(QStringLiteral("--%1 is an option of the command%2 %3")
                              .arg(option.option.names().constFirst(),
                                  owners.size() > 1 ? QStringLiteral("s") : QString(),
                                  owners.join(QStringLiteral(" and "))));
    }

    if (parser.isSet(askDirectory) && line.command != Command::None)
        return usageError(
            QStringLiteral("--ask-directory is an option of the window, not of a command"));

    // Checked apart from the table above, as --jobs is declared with the general options. When it
    // is absent, line.jobs keeps its default.
    if (parser.isSet(jobs)) {
        if (line.command != Command::Import && line.command != Command::Recompile)
            return usageError(
                QStringLiteral("--jobs is an option of the commands import and recompile"));
        bool number = false;
        line.jobs = parser.value(jobs).toInt(&number);
        // toInt also clears the flag for a number too large for an int, so 3000000000 is refused
        // like "abc". Zero must not pass: CompileInOrder takes a count of 0 or less as a request
        // for its own default.
        if (!number || line.jobs < 1)
            return usageError(QStringLiteral("--jobs needs a whole number of at least 1, not '%1'")
                                  .arg(parser.value(jobs)));
    }

    // isSet decides, not the value, so an empty DATABASE is passed on as given rather than
    // replaced by the default.
    line.database
        = parser.isSet(database) ? parser.value(database) : ScriptTable::defaultDatabase();
    if (parser.isSet(directory))
        line.directory = parser.value(directory);
    line.quiet = parser.isSet(quiet);
    line.askDirectory = parser.isSet(askDirectory);
    // From here the command options are read by their place in commandOptions. The loop above has
    // refused misplaced ones, so a flag that is true belongs to the command in line.command.
    line.withData = parser.isSet(commandOptions[0].option);
    line.allOrNothing = parser.isSet(commandOptions[1].option);
    line.deleteMissing = parser.isSet(commandOptions[2].option);
    line.store = parser.isSet(commandOptions[3].option);
    line.prune = parser.isSet(commandOptions[4].option);
    line.dryRun = parser.isSet(commandOptions[5].option);
    if (parser.isSet(commandOptions[6].option)) {
        // Only history gets here with --export set, so this cannot overwrite the folder word that
        // export or import stored in the same field.
        line.folder = parser.value(commandOptions[6].option);
        if (line.folder.isEmpty())
            return usageError(QStringLiteral("--export needs a folder: --export DIR"));
    }
    if (parser.isSet(commandOptions[7].option)) {
        bool number = false;
        line.restoreVersion = parser.value(commandOptions[7].option).toLongLong(&number);
        // The assignment has filled restoreVersion even when the conversion failed, with 0, so
        // reading it is valid. Without --version it stays empty, which keeps "no version named"
        // apart from any number.
        if (!number || *line.restoreVersion < 1)
            return usageError(QStringLiteral("--version needs a version number (1 is the newest)"));
    }
    // The one place that fills commandLine, after every check has passed.
    parsed.commandLine = line;
    return parsed;
}

// Changes the working directory of the whole process, so relative paths used afterwards start from
// there. A relative directory is itself taken from the current one, so calling this twice with
// "sub" looks for sub/sub. error must not be null; it is written only on failure.
bool EnterDirectory(const QString &directory, QString *error)
{
    const QFileInfo info(directory);
    // The tests run from the plainest cause to the least specific, so that the message names the
    // actual reason. The last one is left for a directory that exists but cannot be entered, for
    // want of permission for example.
    if (directory.isEmpty() || !info.exists())
        *error = QStringLiteral("the directory '%1' does not exist").arg(directory);
    else if (!info.isDir())
        *error = QStringLiteral("'%1' is not a directory").arg(directory);
    else if (!QDir::setCurrent(directory))
        *error = QStringLiteral("cannot enter the directory '%1'").arg(directory);
    else
        return true;
    return false;
}

#include "commandline.h"

#include "scripttable.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace {

// Kept by hand so that it reads as a manual page's synopsis does; dist/tervale-script-editor.1
// follows it.
const char HelpText[] = R"(Usage: tervale-script-editor [OPTION...]
The script editor of The Tervale Classic Server: opens the launcher window.

Options:
  -C, --directory DIR  Run in DIR: the compiler files NORV.EXE and NORV.INC and
                       the default database are there. Relative paths given with
                       the other options are then taken from DIR.
  --database DATABASE  The script database: a SQLite file, a postgresql:// URL,
                       or odbc: followed by a connection string or DSN.
                       Default: server.db in the working directory.
  -h, --help           Print this help and exit.
  -v, --version        Print the program's name and version and exit.
The window also takes Qt's own options, such as -platform NAME.

Exit status: 0 success; 1 the database could not be opened; 2 a usage error.
)";

// Qt's options for the window: accepted here, and read again by the application object.
const char *const QtValueOptions[] = { "platform", "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry", "style",
    "stylesheet", "name" };
const char *const QtFlagOptions[] = { "reverse", "widgetcount" };

ParsedCommandLine usageError(const QString &text)
{
    ParsedCommandLine parsed;
    parsed.exitCode = 2;
    parsed.error
        = QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(QLatin1StringView(ProgramName), text);
    return parsed;
}

} // namespace

ParsedCommandLine ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-platform xcb" as Qt writes its options; "-C DIR" is then the option C.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption version(
        QStringList { QStringLiteral("v"), QStringLiteral("version") });
    const QCommandLineOption directory(
        { QStringLiteral("C"), QStringLiteral("directory") }, QString(), QStringLiteral("DIR"));
    const QCommandLineOption database(
        QStringLiteral("database"), QString(), QStringLiteral("DATABASE"));
    parser.addOptions({ help, version, directory, database });
    for (const char *name : QtValueOptions)
        parser.addOption(
            QCommandLineOption(QLatin1StringView(name), QString(), QStringLiteral("value")));
    for (const char *name : QtFlagOptions)
        parser.addOption(QCommandLineOption(QLatin1StringView(name)));

    if (!parser.parse(arguments))
        return usageError(parser.errorText());

    ParsedCommandLine parsed;
    if (parser.isSet(help)) {
        parsed.output = QLatin1StringView(HelpText);
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.output = QStringLiteral("%1 %2\n").arg(
            QLatin1StringView(ProgramName), QStringLiteral(TERVALE_VERSION));
        return parsed;
    }
    const QStringList words = parser.positionalArguments();
    if (!words.isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(words.constFirst()));

    CommandLine line;
    line.database
        = parser.isSet(database) ? parser.value(database) : ScriptTable::defaultDatabase();
    if (parser.isSet(directory))
        line.directory = parser.value(directory);
    parsed.commandLine = line;
    return parsed;
}

bool EnterDirectory(const QString &directory, QString *error)
{
    const QFileInfo info(directory);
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

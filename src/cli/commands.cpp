#include "commands.h"

#include "compilersession.h"
#include "historycommands.h"
#include "report.h"
#include "scriptcommands.h"
#include "scripttable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <optional>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

void tell(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", ProgramName, WithoutControls(text).toUtf8().constData());
}

// The database drivers' own lines ("Unable to free statement ...", a server's notices) are
// no message of the command's: every failure reaches the operator through the command's own
// words. Only what ends the program is told, in the commands' style.
void commandMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        tell(text);
}

// A DIR that cannot serve is the command line's fault, found before the database is opened.
bool folderUsable(const CommandLine &commandLine)
{
    const QFileInfo folder(commandLine.folder);
    // Only import needs the folder to be there already; export makes a missing one itself.
    if (commandLine.command == CommandLine::Command::Import && !folder.exists()) {
        tell(QStringLiteral("the folder '%1' does not exist").arg(commandLine.folder));
        return false;
    }
    if (folder.exists() && !folder.isDir()) {
        tell(QStringLiteral("'%1' is not a folder").arg(commandLine.folder));
        return false;
    }
    // The compiler's own "script.bas" and "SCRIPT.BIN" would read as scripts' files there.
    if (folder.exists() && folder.canonicalFilePath() == QDir::current().canonicalPath()) {
        tell(QStringLiteral("'%1' is the working directory, where the compiler's files are; "
                            "name a folder of its own")
                 .arg(commandLine.folder));
        return false;
    }
    return true;
}

// Told only to a person at a terminal, who would otherwise see nothing for seconds.
void tellPreparation(int, int)
{
#if !defined(_WIN32)
    if (::isatty(STDERR_FILENO)) {
        std::fputs("\r\x1b[K", stderr); // over a progress line, as a failure line goes
        tell(QStringLiteral("preparing Wine for the first compile\u2026"));
    }
#endif
}

} // namespace

int RunCommand(const CommandLine &commandLine, int argc, char *argv[])
{
    const QCoreApplication app(argc, argv); // for the database drivers; no window system
    qInstallMessageHandler(commandMessage);
    if ((commandLine.command == CommandLine::Command::Export
            || commandLine.command == CommandLine::Command::Import
            || (commandLine.command == CommandLine::Command::History
                && !commandLine.folder.isEmpty()))
        && !folderUsable(commandLine))
        return 2;

    // A command that only reads never makes a database: a mistyped path is an error.
    using Command = CommandLine::Command;
    const bool reads = commandLine.command == Command::List
        || commandLine.command == Command::Export
        || (commandLine.command == Command::Recompile && !commandLine.store)
        || commandLine.command == Command::History;
    QString error;
    const std::unique_ptr<ScriptTable> table = ScriptTable::open(commandLine.database, &error, {},
        {}, reads ? ScriptTable::TableUse::Read : ScriptTable::TableUse::Change);
    if (!table) {
        tell(error);
        return 1;
    }
    // A Windows NORV.EXE: Wine made ready for the compiles, and ended on every way out.
    std::optional<CompilerSession> compilerSession;
    if (commandLine.command == CommandLine::Command::Import
        || commandLine.command == CommandLine::Command::Recompile)
        compilerSession.emplace(tellPreparation);
    switch (commandLine.command) {
    case CommandLine::Command::List:
        return ListCommand(*table);
    case CommandLine::Command::Export:
        return ExportCommand(*table, commandLine);
    case CommandLine::Command::Import:
        return ImportCommand(*table, commandLine);
    case CommandLine::Command::Recompile:
        return RecompileCommand(*table, commandLine);
    case CommandLine::Command::History:
        return HistoryCommand(*table, commandLine);
    case CommandLine::Command::Restore:
        return RestoreCommand(*table, commandLine);
    case CommandLine::Command::None:
        break;
    }
    return 2;
}

int ListCommand(ScriptTable &table)
{
    const std::optional<std::vector<ScriptEntry>> entries = table.ListScripts();
    if (!entries) {
        tell(table.lastError());
        return 1;
    }
    QByteArray out;
    for (const ScriptEntry &entry : *entries) {
        // A script "door" with a source length of 120 and a compiled length of 48 gives "door",
        // 120 and 48 between tabs, provided Printable leaves the name as it is.
        out += Printable(entry.name).toUtf8() + '\t' + QByteArray::number(entry.sourceLength) + '\t'
            + QByteArray::number(entry.dataLength) + '\n';
    }
    // Written by length, so the output does not depend on a terminating NUL.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

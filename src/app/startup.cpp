#include "startup.h"

#include "captions.h"
#include "msgbox.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>

#include <cstdio>

namespace {

// Asked only when the database needs a password that its usual places do not give; what is
// typed goes to the engine and nowhere else.
std::optional<QString> askPassword(const QString &database)
{
    QInputDialog dialog;
    dialog.setWindowTitle(QString(ServerTitle));
    dialog.setLabelText(QStringLiteral("Password for %1:").arg(database));
    dialog.setTextEchoMode(QLineEdit::Password);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace

std::optional<CommandLine> ReadCommandLine(int argc, char *argv[], int *exitCode)
{
    QCoreApplication::setApplicationName(QLatin1StringView(ProgramName));
    QCoreApplication::setApplicationVersion(QStringLiteral(TERVALE_VERSION));
    ParsedCommandLine parsed;
    {
        // For the arguments as the system gives them; gone before the window system comes.
        const QCoreApplication options(argc, argv);
        parsed = ParseCommandLine(QCoreApplication::arguments());
    }
    std::fputs(parsed.output.toUtf8().constData(), stdout);
    std::fputs(parsed.error.toUtf8().constData(), stderr);
    if (!parsed.commandLine) {
        *exitCode = parsed.exitCode;
        return std::nullopt;
    }
    // Before anything else: the compiler's files, the default database and every relative
    // path are taken from there.
    QString error;
    if (parsed.commandLine->directory && !EnterDirectory(*parsed.commandLine->directory, &error)) {
        std::fprintf(stderr, "%s: %s\n", ProgramName, error.toUtf8().constData());
        *exitCode = 2;
        return std::nullopt;
    }
    return parsed.commandLine;
}

std::optional<QString> ReadStartOptions(int argc, char *argv[], int *exitCode)
{
    const std::optional<CommandLine> commandLine = ReadCommandLine(argc, argv, exitCode);
    if (!commandLine)
        return std::nullopt;
    return commandLine->database;
}

std::unique_ptr<ScriptTable> OpenScriptTable(const QString &database)
{
    QString error;
    std::unique_ptr<ScriptTable> table = ScriptTable::open(database, &error, askPassword);
    if (!table) {
        std::fprintf(stderr, "%s: %s\n", ProgramName, error.toUtf8().constData());
        MsgBox(error, vbExclamation, QString(ServerTitle));
    }
    return table;
}

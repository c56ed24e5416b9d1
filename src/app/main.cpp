#include "commands.h"
#include "startup.h"
#include "tervalescripteditor.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    int exitCode = 0;
    const std::optional<CommandLine> commandLine = ReadCommandLine(argc, argv, &exitCode);
    if (!commandLine)
        return exitCode;
    if (commandLine->command != CommandLine::Command::None)
        return RunCommand(*commandLine, argc, argv);

    QApplication app(argc, argv);
    const std::unique_ptr<ScriptTable> table = OpenScriptTable(commandLine->database);
    if (!table)
        return 1;

    TervaleScriptEditor launcher(*table);
    launcher.show();
    return app.exec();
}

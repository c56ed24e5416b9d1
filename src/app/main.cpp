#include "startup.h"
#include "tervalescripteditor.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    int exitCode = 0;
    const std::optional<CommandLine> commandLine = ReadCommandLine(argc, argv, &exitCode);
    if (!commandLine)
        return exitCode;

    QApplication app(argc, argv);
    const std::unique_ptr<ScriptTable> table = OpenScriptTable(commandLine->database);
    if (!table)
        return 1;

    TervaleScriptEditor launcher(*table);
    launcher.show();
    return app.exec();
}

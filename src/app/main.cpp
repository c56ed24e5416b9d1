#include "commands.h"
#include "compilerpreparation.h"
#include "runcompiler.h"
#include "startup.h"
#include "tervalescripteditor.h"

#include <QApplication>

#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include <cstdio>

// The Windows program is a window program, which starts without a console: started from a
// command prompt, its help, its commands' output and its errors go to that prompt's console,
// unless they are redirected already.
static void useParentConsole()
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_UNKNOWN)
        std::freopen("CONOUT$", "w", stdout);
    if (GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_UNKNOWN)
        std::freopen("CONOUT$", "w", stderr);
}
#endif

int main(int argc, char *argv[])
{
#ifdef _WIN32
    useParentConsole();
#endif
    if (argc == 2 && std::strcmp(argv[1], CompileJobArgument) == 0)
        return RunCompileJob(); // one job of a command's parallel compile
    int exitCode = 0;
    const std::optional<CommandLine> commandLine = ReadCommandLine(argc, argv, &exitCode);
    if (!commandLine)
        return exitCode;
    if (commandLine->command != CommandLine::Command::None)
        return RunCommand(*commandLine, argc, argv);

    const std::unique_ptr<QApplication> app = OpenWindowSystem(argc, argv);
    if (!app)
        return 1;
    // The desktop entry the windows belong to, as the package installs it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tervale.scripteditor"));
    // Before anything looks at the working directory.
    if (commandLine->askDirectory && !AskForDirectory())
        return 0;
    // A Windows NORV.EXE: Wine made ready meanwhile, and ended on every way out.
    const CompilerSession compilerSession(ShowCompilerPreparation);
    const std::unique_ptr<ScriptTable> table = OpenScriptTable(commandLine->database);
    if (!table)
        return 1;

    TervaleScriptEditor launcher(*table);
    launcher.show();
    return app->exec();
}

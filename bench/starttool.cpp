// The tool's own start, as its main() does it, ending at the launcher's first paint. Built
// from the product's libraries; the product itself has no hook for this.
#include "firstpaintexit.h"

#include "startup.h"
#include "tervalescripteditor.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    int exitCode = 0;
    const std::optional<QString> database = ReadStartOptions(argc, argv, &exitCode);
    if (!database)
        return exitCode;

    QApplication app(argc, argv);
    const std::unique_ptr<ScriptTable> table = OpenScriptTable(*database);
    if (!table)
        return 1;

    TervaleScriptEditor launcher(*table);
    FirstPaintExit exitAtPaint;
    launcher.installEventFilter(&exitAtPaint);
    launcher.show();
    return app.exec();
}

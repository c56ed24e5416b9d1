// The tool's own start, as its main() does it, ending at the launcher's first paint. Built
// from the product's libraries; the product itself has no hook for this.
#include "firstpaintexit.h"

#include "app/tervalescripteditor.h"
#include "editor/captions.h"
#include "editor/msgbox.h"
#include "scripts/scripttable.h"

#include <QApplication>
#include <QCommandLineParser>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tervale-script-editor"));
    QApplication::setApplicationVersion(QStringLiteral(TERVALE_VERSION));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("database"),
        QStringLiteral("database"), ScriptTable::defaultDatabase());
    parser.addOption(database);
    parser.process(app);

    QString error;
    const std::unique_ptr<ScriptTable> table = ScriptTable::open(parser.value(database), &error);
    if (!table) {
        MsgBox(error, vbExclamation, QString(ServerTitle));
        return 1;
    }

    TervaleScriptEditor launcher(*table);
    FirstPaintExit exitAtPaint;
    launcher.installEventFilter(&exitAtPaint);
    launcher.show();
    return app.exec();
}

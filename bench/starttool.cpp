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
    QCoreApplication::setApplicationName(QStringLiteral("tervale-script-editor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TERVALE_VERSION));

    // The options are read before the window system is reached, as the tool does.
    QString databaseName;
    {
        const QCoreApplication options(argc, argv);
        QCommandLineParser parser;
        parser.setApplicationDescription(
            QStringLiteral("The script editor of The Tervale Classic Server."));
        parser.addHelpOption();
        parser.addVersionOption();
        const QCommandLineOption database(QStringLiteral("database"),
            QStringLiteral("The script database. Default: %1 in the working directory.")
                .arg(ScriptTable::defaultDatabase()),
            QStringLiteral("database"), ScriptTable::defaultDatabase());
        parser.addOption(database);
        parser.process(options);
        databaseName = parser.value(database);
    }

    QApplication app(argc, argv);
    QString error;
    const std::unique_ptr<ScriptTable> table = ScriptTable::open(databaseName, &error);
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

#include "app/tervalescripteditor.h"
#include "editor/captions.h"
#include "editor/msgbox.h"
#include "scripts/scripttable.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QInputDialog>
#include <QLineEdit>

#include <cstdio>
#include <memory>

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

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("tervale-script-editor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TERVALE_VERSION));

    // The options are read before the window system is reached, so that --help and --version
    // work without a display.
    QString databaseName;
    {
        const QCoreApplication options(argc, argv);
        QCommandLineParser parser;
        parser.setApplicationDescription(
            QStringLiteral("The script editor of The Tervale Classic Server."));
        parser.addHelpOption();
        parser.addVersionOption();
        const QCommandLineOption database(QStringLiteral("database"),
            QStringLiteral("The script database: a SQLite file, a postgresql:// URL, or odbc: "
                           "followed by a connection string or DSN. Default: %1 in the working "
                           "directory.")
                .arg(ScriptTable::defaultDatabase()),
            QStringLiteral("database"), ScriptTable::defaultDatabase());
        parser.addOption(database);
        parser.process(options);
        if (!parser.positionalArguments().isEmpty()) {
            std::fprintf(stderr, "%s: unexpected argument '%s'\n\n%s",
                qPrintable(QCoreApplication::applicationName()),
                qPrintable(parser.positionalArguments().constFirst()),
                qPrintable(parser.helpText()));
            return 2;
        }
        databaseName = parser.value(database);
    }

    QApplication app(argc, argv);
    QString error;
    const std::unique_ptr<ScriptTable> table = ScriptTable::open(databaseName, &error, askPassword);
    if (!table) {
        MsgBox(error, vbExclamation, QString(ServerTitle));
        return 1;
    }

    TervaleScriptEditor launcher(*table);
    launcher.show();
    return app.exec();
}

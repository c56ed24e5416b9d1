#include "startup.h"

#include "captions.h"
#include "msgbox.h"

#include <QCommandLineParser>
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

std::optional<QString> ReadStartOptions(int argc, char *argv[], int *exitCode)
{
    QCoreApplication::setApplicationName(QStringLiteral("tervale-script-editor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TERVALE_VERSION));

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
    parser.process(options); // --help, --version and unknown options end the program here
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "%s: unexpected argument '%s'\n\n%s",
            qPrintable(QCoreApplication::applicationName()),
            qPrintable(parser.positionalArguments().constFirst()), qPrintable(parser.helpText()));
        *exitCode = 2;
        return std::nullopt;
    }
    return parser.value(database);
}

std::unique_ptr<ScriptTable> OpenScriptTable(const QString &database)
{
    QString error;
    std::unique_ptr<ScriptTable> table = ScriptTable::open(database, &error, askPassword);
    if (!table)
        MsgBox(error, vbExclamation, QString(ServerTitle));
    return table;
}

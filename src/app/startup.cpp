#include "startup.h"

#include "captions.h"
#include "msgbox.h"
#include "report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QInputDialog>
#include <QLineEdit>
#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void tellNoDisplay(const char *why)
{
    std::fprintf(stderr,
        "%s: the window needs a display, and %s.\n"
        "The commands list, export, import and recompile work without one: see '%s --help'.\n",
        ProgramName, why, ProgramName);
}

QtMessageHandler toolkitHandler = nullptr;

// A display that is named but cannot be reached: the toolkit's fatal message ends the program
// with the same words and status 1 instead of its abort; its warnings before it say which
// display it tried.
void windowSystemFailed(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        toolkitHandler(type, context, message);
        return;
    }
    tellNoDisplay("none could be opened");
    std::fflush(stdout);
    std::_Exit(1);
}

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

std::unique_ptr<QApplication> OpenWindowSystem(int &argc, char *argv[])
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Only where no platform is chosen (by QT_QPA_PLATFORM or -platform) does the toolkit look
    // for a display in these two.
    bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    for (int i = 1; i < argc && !platformChosen; ++i)
        platformChosen = std::string_view(argv[i]) == "-platform";
    if (!platformChosen && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        tellNoDisplay("DISPLAY and WAYLAND_DISPLAY are not set");
        return nullptr;
    }
#endif
    toolkitHandler = qInstallMessageHandler(windowSystemFailed);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(toolkitHandler);
    QIcon icon;
    for (const int size : { 32, 64, 256 })
        icon.addFile(QStringLiteral(":/icons/org.tervale.scripteditor-%1.png").arg(size));
    QApplication::setWindowIcon(icon);
    return app;
}

bool AskForDirectory()
{
    QSettings settings { QString::fromLatin1(ProgramName), QString::fromLatin1(ProgramName) };
    const QString lastKey = QStringLiteral("gameServerFolder");
    QString start = settings.value(lastKey).toString();
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::currentPath();
    for (;;) {
        QFileDialog dialog(nullptr, QStringLiteral("The game server's folder"), start);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        const QString chosen = dialog.selectedFiles().constFirst();
        start = chosen;
        // A folder without the compiler would make a "server.db" of its own and compile
        // nothing: most likely the wrong one.
        const bool hasCompiler
            = !QDir(chosen).entryList({ QStringLiteral("norv.exe") }, QDir::Files).isEmpty();
        if (!hasCompiler
            && MsgBox(QStringLiteral("The folder \"%1\" holds no \"NORV.EXE\": TEST and Ok "
                                     "cannot compile there. Use it all the same?")
                          .arg(QDir::toNativeSeparators(chosen)),
                   vbYesNo | vbExclamation, QString(ServerTitle))
                != vbYes)
            continue;
        QString error;
        if (!EnterDirectory(chosen, &error)) {
            MsgBox(error, vbExclamation, QString(ServerTitle));
            continue;
        }
        settings.setValue(lastKey, QDir::currentPath());
        return true;
    }
}

std::unique_ptr<ScriptTable> OpenScriptTable(const QString &database)
{
    QString error;
    std::unique_ptr<ScriptTable> table = ScriptTable::open(database, &error, askPassword);
    if (!table) {
        // The server's own words may hold control characters: escaped on a terminal.
        std::fprintf(stderr, "%s: %s\n", ProgramName, WithoutControls(error).toUtf8().constData());
        MsgBox(error, vbExclamation, QString(ServerTitle));
    }
    return table;
}

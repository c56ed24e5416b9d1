#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One run of the built program, as a shell would start it: what it printed and how it ended.
struct CliRun
{
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

// Runs the program (the editor unless told) with `arguments` in `workdir`, without a display: a
// window it tried to open would end it at once.
inline CliRun runCli(const QStringList &arguments, const QString &workdir,
    const QProcessEnvironment &extra = QProcessEnvironment(),
    const QString &program = QStringLiteral(TERVALE_EDITOR))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(extra);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workdir);
    p.start(program, arguments);
    CliRun run;
    if (!p.waitForStarted(-1) || !p.waitForFinished(-1))
        return run;
    run.crashed = p.exitStatus() != QProcess::NormalExit;
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

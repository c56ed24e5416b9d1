#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>

// The processes, ended ones aside, that run in the Wine prefix `prefix` (their environment
// names it: Wine hands WINEPREFIX to every program it starts), each as "PID COMMAND LINE".
inline QStringList processesIn(const QString &prefix)
{
    QStringList found;
    const QByteArray wanted = "WINEPREFIX=" + prefix.toUtf8();
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0)
            continue;
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly) || stat.readAll().split(' ').value(2) == "Z")
            continue;
        QFile environ("/proc/" + pid + "/environ");
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(wanted)) {
            QFile cmdline("/proc/" + pid + "/cmdline");
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            found << pid + " " + QString::fromUtf8(cmdline.readAll().replace('\0', ' ')).trimmed();
        }
    }
    return found;
}

// What is still running in `prefix` a few seconds after its wineserver was told to end (a
// program that left the server's session early can outlive it) is ended, so that a test leaves
// no process behind.
inline void endProcessesIn(const QString &prefix)
{
    if (QTest::qWaitFor([&] { return processesIn(prefix).isEmpty(); }, 10000))
        return;
    for (const QString &process : processesIn(prefix))
        ::kill(pid_t(process.section(QLatin1Char(' '), 0, 0).toInt()), SIGKILL);
}

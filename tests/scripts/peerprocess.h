#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <unistd.h>

// The second process of the script-table tests (peer.cpp), built beside them.
namespace peerprocess {

inline QString program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/scripttable-peer");
}

// Root passes every permission check, and CI runs as root: a test of what the tool does
// without a permission runs it in the peer as a user that is not root (as root, under setpriv
// as the user nobody), so that the check is the kernel's own.
constexpr uid_t Nobody = 65534;

inline void startUnprivileged(QProcess &process, const QStringList &args)
{
    if (::geteuid() != 0) {
        process.start(program(), args);
        return;
    }
    process.start(QStringLiteral("setpriv"),
        QStringList { QStringLiteral("--reuid=%1").arg(Nobody),
            QStringLiteral("--regid=%1").arg(Nobody), QStringLiteral("--clear-groups"),
            QStringLiteral("--"), program() }
            + args);
}

// Gives a file or folder to the user that startUnprivileged runs as, so that its permission
// bits are what decides.
inline bool handOver(const QString &path)
{
    if (::geteuid() != 0)
        return true;
    return ::chown(path.toLocal8Bit().constData(), Nobody, Nobody) == 0;
}

// One request to a peer started with "serve": its answer line, without the line end.
inline QString ask(QProcess &peer, const QString &request)
{
    peer.write((request + QLatin1Char('\n')).toUtf8());
    while (!peer.canReadLine() && peer.waitForReadyRead(-1)) { }
    return QString::fromUtf8(peer.readLine()).trimmed();
}

} // namespace peerprocess

#include "databasefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

bool isSqliteHeader(const QByteArray &firstBytes)
{
    return firstBytes.size() >= 16
        && firstBytes.first(16) == QByteArrayView("SQLite format 3\0", 16);
}

DatabaseFileCheck checkDatabaseFile(const QString &path, const QString &label, bool forReading)
{
    const QString name = quoted(label);
    const QFileInfo info(path);
    const QFileInfo folderInfo(info.absolutePath());
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    DatabaseFileCheck check;
    auto refuse = [&check](const QString &text) {
        check.error = text;
        return check;
    };

    const bool missing = !info.exists() && !info.isSymLink();
    // A mistyped path would otherwise become a new, empty database that lists nothing.
    if (missing && forReading)
        return refuse(QStringLiteral("The script database %1 does not exist.").arg(name));
    if (missing) {
        if (!folderInfo.isDir())
            return refuse(QStringLiteral("The script database %1 cannot be created: the folder "
                                         "%2 does not exist.")
                              .arg(name, quoted(folder)));
        check.create = true;
    } else {
        if (info.isDir())
            return refuse(
                QStringLiteral("The script database %1 is a folder, not a database.").arg(name));
        if (!info.isFile())
            return refuse(QStringLiteral("The script database %1 cannot be opened: it is not a "
                                         "regular file.")
                              .arg(name));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (file.error() == QFileDevice::PermissionsError || !info.isReadable())
                return refuse(QStringLiteral("The script database %1 cannot be opened: there is "
                                             "no permission to read it.")
                                  .arg(name));
            return refuse(QStringLiteral("The script database %1 cannot be opened: %2.")
                              .arg(name, file.errorString()));
        }
        const QByteArray header = file.read(20);
        file.close();
        if (header.isEmpty() && forReading)
            return refuse(QStringLiteral("The script database %1 is an empty file, not a "
                                         "database.")
                              .arg(name));
        if (header.isEmpty())
            check.create = true;
        else if (!isSqliteHeader(header))
            return refuse(QStringLiteral("The script database %1 is not a database.").arg(name));
        if (forReading && (!info.isWritable() || !folderInfo.isWritable())) {
            check.readOnly = true;
            // Bytes 18 and 19 of the header are 2 in WAL mode.
            check.immutable = !folderInfo.isWritable() && header.size() > 19 && header.at(18) == 2
                && !QFileInfo::exists(path + QStringLiteral("-wal"));
            check.usable = true;
            return check;
        }
        if (!info.isReadable() || !info.isWritable())
            return refuse(QStringLiteral("The script database %1 cannot be opened: there is no "
                                         "permission to read and write it.")
                              .arg(name));
    }
    // SQLite keeps its journal beside the database, so the folder must take new files.
    if (!folderInfo.isWritable() || !folderInfo.isExecutable())
        return refuse(
            QStringLiteral("The script database %1 cannot be %2: there is no "
                           "permission to write in its folder %3.")
                .arg(name, missing ? QStringLiteral("created") : QStringLiteral("written"),
                    quoted(folder)));
    check.usable = true;
    return check;
}

/*
 * Decides from the file system and the first bytes of a file whether a path can serve as a SQLite
 * database, and in which way it is to be opened. The checks run from the path to the file's
 * content to the folder, and the first that fails ends the judgement with its message. Nothing is
 * created or changed on the way; the flags tell the caller what to do.
 */
#include "databasefile.h"

#include "failuretext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool isSqliteHeader(const QByteArray &firstBytes)
{
    // The size test must come first, as first(16) needs that many bytes. The explicit length makes
    // the closing NUL part of the comparison.
    return firstBytes.size() >= 16
        && firstBytes.first(16) == QByteArrayView("SQLite format 3\0", 16);
}

// Callers must look at usable before the other flags: an empty file in a folder without write
// permission is refused with create already set.
DatabaseFileCheck checkDatabaseFile(const QString &path, const QString &label, bool forReading)
{
    const QFileInfo info(path);
    const QFileInfo folderInfo(info.absolutePath());
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    DatabaseFileCheck check;
    auto refuse = [&check](const QString &text) {
        check.error = text;
        return check;
    };

    // exists() follows links, so a link to a missing target also gives false. Counting it as
    // present sends it to the regular file test below, which refuses it instead of having a
    // database created through it.
    const bool missing = !info.exists() && !info.isSymLink();
    // A mistyped path would otherwise become a new, empty database that lists nothing.
    if (missing && forReading)
        return refuse(databaseText(label, QStringLiteral("does not exist")));
    if (missing) {
        if (!folderInfo.isDir())
            return refuse(databaseText(label,
                QStringLiteral("cannot be created: the folder %1 does not exist")
                    .arg(quoted(folder))));
        check.create = true;
    } else {
        if (info.isDir())
            return refuse(databaseText(label, QStringLiteral("is a folder, not a database")));
        if (!info.isFile())
            return refuse(
                databaseText(label, QStringLiteral("cannot be opened: it is not a regular file")));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (file.error() == QFileDevice::PermissionsError || !info.isReadable())
                return refuse(databaseText(
                    label, QStringLiteral("cannot be opened: there is no permission to read it")));
            return refuse(databaseText(
                label, QStringLiteral("cannot be opened: %1").arg(file.errorString())));
        }
        // Twenty bytes cover the 16 of the signature and the two at offsets 18 and 19.
        const QByteArray header = file.read(20);
        file.close();
        if (header.isEmpty() && forReading)
            return refuse(databaseText(label, QStringLiteral("is an empty file, not a database")));
        if (header.isEmpty())
            check.create = true;
        else if (!isSqliteHeader(header))
            return refuse(databaseText(label, QStringLiteral("is not a database")));
        // Reading needs no write access, so this branch returns before the write checks below,
        // which would refuse the same file. Immutable is kept for an unwritable folder without a
        // "-wal" file, because such a file can hold committed changes that the main file lacks.
        if (forReading && (!info.isWritable() || !folderInfo.isWritable())) {
            check.readOnly = true;
            // Bytes 18 and 19 of the header are 2 in WAL mode.
            check.immutable = !folderInfo.isWritable() && header.size() > 19 && header.at(18) == 2
                && !QFileInfo::exists(path + QStringLiteral("-wal"));
            check.usable = true;
            return check;
        }
        if (!info.isReadable() || !info.isWritable())
            return refuse(databaseText(label,
                QStringLiteral("cannot be opened: there is no permission to read and write it")));
    }
    // SQLite keeps its journal beside the database, so the folder must take new files.
    if (!folderInfo.isWritable() || !folderInfo.isExecutable())
        return refuse(databaseText(label,
            QStringLiteral("cannot be %1: there is no permission to write in its folder %2")
                .arg(missing ? QStringLiteral("created") : QStringLiteral("written"),
                    quoted(folder))));
    // Set last, so that every refusal above leaves it false.
    check.usable = true;
    return check;
}

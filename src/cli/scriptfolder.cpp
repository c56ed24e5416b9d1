/*
 * Lists, reads, writes and removes the files of a folder of scripts. ListFolderFiles() walks the
 * tree and works out from each path which script it belongs to; the relative paths it gives can be
 * passed to the other functions, which join them to the folder. Failure is told by the return
 * value, with the reason in *error, which is written without a null check and only on failure.
 */
#include "scriptfolder.h"

#include "scriptfilenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Appends to `files` depth first; `relative` is empty for the top folder, so that paths get no
// leading slash.
void listInto(const QDir &top, const QString &relative, std::vector<FolderFile> &files)
{
    const QDir dir(relative.isEmpty() ? top.path() : top.filePath(relative));
    // Leaving links out also keeps a link to a parent folder from making the recursion endless.
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString path = relative.isEmpty() ? entry.fileName()
                                                : relative + QLatin1Char('/') + entry.fileName();
        if (entry.isDir()) {
            listInto(top, path, files);
            continue;
        }
        if (!entry.isFile())
            continue;
        const QString fileName = entry.fileName();
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        // Skips names without a dot and names whose only dot comes first, as they have no stem.
        if (dot <= 0)
            continue;
        const QString extension = fileName.mid(dot).toLower();
        if (extension != QLatin1StringView(SourceExtension)
            && extension != QLatin1StringView(DataExtension)
            && extension != QLatin1StringView(NullExtension))
            continue;
        FolderFile file;
        file.path = path;
        // For AB/CD.bas the file name has 6 characters and its dot is at 2, so 4 are cut and AB/CD
        // is left.
        file.stem = path.chopped(fileName.size() - dot);
        file.extension = extension;
        // A file of no script is still listed, with an empty `name`, so that the caller can decide
        // about it.
        file.name = ScriptNameOfStem(file.stem);
        files.push_back(std::move(file));
    }
}

} // namespace

std::optional<std::vector<FolderFile>> ListFolderFiles(const QString &folder, QString *error)
{
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable()) {
        *error = QStringLiteral("cannot read the folder '%1'").arg(folder);
        return std::nullopt;
    }
    std::vector<FolderFile> files;
    listInto(QDir(folder), QString(), files);
    return files;
}

bool ReadFolderFile(const QString &folder, const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(QDir(folder).filePath(path));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    *bytes = file.readAll();
    // readAll() has no failure result of its own, so the file's state is asked; *bytes may then
    // hold a part of the file.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

bool WriteFolderFile(
    const QString &folder, const QString &path, const QByteArray &bytes, QString *error)
{
    const QString target = QDir(folder).filePath(path);
    // QSaveFile makes no folders. mkpath() also succeeds when the path is already there.
    if (!QDir().mkpath(QFileInfo(target).path())) {
        *error = QStringLiteral("cannot make the folder %1").arg(QFileInfo(target).path());
        return false;
    }
    QSaveFile file(target);
    // The chain ends at the first failure, and without a commit() the old target stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(target, file.errorString());
        return false;
    }
    return true;
}

bool RemoveFolderFile(const QString &folder, const QString &path, QString *error)
{
    const QDir top(folder);
    QFile file(top.filePath(path));
    if (!file.remove()) {
        *error = QStringLiteral("cannot remove %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    // The folders of a long name's parts go with their last file.
    for (QString dir = QFileInfo(path).path(); dir != QLatin1StringView(".");
         dir = QFileInfo(dir).path()) {
        // rmdir() refuses a folder that still holds something, which ends the climb without being
        // an error. For AB/CD/E.bas it tries AB/CD, then AB; the top folder itself is not tried.
        if (!top.rmdir(dir))
            break;
    }
    return true;
}

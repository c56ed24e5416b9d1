#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The files of a folder of scripts, which export writes and import reads. Paths inside the
// folder are relative, with '/' between names.

// One file whose extension is one of a script's (scriptfilenames.h).
struct FolderFile
{
    QString path; // as on disk
    QString stem; // the path without its extension
    QString extension; // in lower case, with its dot
    std::optional<QString> name; // the script whose file it is; none for a stem of no script
};

// Every such file of the folder and of its folders, hidden ones and links left out, ordered
// by path. std::nullopt with *error when the folder can't be read.
std::optional<std::vector<FolderFile>> ListFolderFiles(const QString &folder, QString *error);

// Reads a file of the folder; false with *error (which names the file) on failure.
bool ReadFolderFile(const QString &folder, const QString &path, QByteArray *bytes, QString *error);

// Writes a file of the folder whole or not at all (a new file renamed over the old), making
// the folders on its path.
bool WriteFolderFile(
    const QString &folder, const QString &path, const QByteArray &bytes, QString *error);

// Removes a file of the folder, and the folders on its path that it leaves empty.
bool RemoveFolderFile(const QString &folder, const QString &path, QString *error);

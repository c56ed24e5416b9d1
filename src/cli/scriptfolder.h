#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The files of a folder of scripts, which export writes and import reads, under the working
// directory's file rules (fileapi.h): a link is never followed or written through, only
// regular files are read, each up to 64 MiB. Paths inside the folder are relative, with '/'
// between names.

// One file whose extension is one of a script's (scriptfilenames.h).
struct FolderFile
{
    QString path; // as on disk
    QString stem; // the path without its extension
    QString extension; // in lower case, with its dot
    std::optional<QString> name; // the script whose file it is; none for a stem of no script
};

// An entry that may hold a script's file but cannot be read as one: a link, a FIFO or
// device, a name that is not UTF-8.
struct UnreadableEntry
{
    QString path; // printable: a byte that is not UTF-8 as \xNN
    QString reason;
};

struct FolderListing
{
    std::vector<FolderFile> files; // ordered by path
    std::vector<UnreadableEntry> unreadable;
    QStringList leftovers; // temporary files of an export that did not finish
    QString failedFolder; // when the listing failed: the folder that could not be listed
};

// Every script's file of the folder and of its folders, hidden ones left out. std::nullopt
// with *error when the folder can't be read.
std::optional<FolderListing> ListFolder(const QString &folder, QString *error);

// Reads a file of the folder; false with *error ("cannot read: why") on failure.
bool ReadFolderFile(const QString &folder, const QString &path, QByteArray *bytes, QString *error);

// Writes a file of the folder whole or not at all (a new file renamed over the old), making
// the folders on its path; a link on its path (or where it goes) is replaced or refused,
// never followed.
bool WriteFolderFile(
    const QString &folder, const QString &path, const QByteArray &bytes, QString *error);

// Whether a file of the folder can have this path here at all (the system's bound on a path);
// false with *error when it cannot.
bool FolderPathFits(const QString &folder, const QString &path, QString *error);

// Makes the folders on the path of a file of the folder (or, without `make`, only looks at
// those that are there); false with *error when a part is a link (never followed) or a file.
bool MakeFolderParts(const QString &folder, const QString &path, QString *error, bool make);

// Removes a file of the folder, and the folders on its path that it leaves empty.
bool RemoveFolderFile(const QString &folder, const QString &path, QString *error);

// Removes the leftovers of exports whose process has ended; another export that is running
// keeps its own.
bool RemoveLeftovers(const QString &folder, const QStringList &leftovers, QString *error);

// The path of a file of the folder as messages name it: DIR/PATH, as the folder was given.
QString FolderPath(const QString &folder, const QString &path);

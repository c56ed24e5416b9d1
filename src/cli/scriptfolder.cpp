/*
 * Lists, reads, writes and removes the script files under a folder, addressing them by relative
 * paths joined with '/'. ListFolder walks the tree through listInto, which sorts what it finds
 * into script files, unreadable entries and leftovers. WriteFolderFile checks and makes the
 * folders on a path, then replaces the target through a temporary file beside it; the process id
 * in that file's name is what RemoveLeftovers reads back later. Failures that fileapi throws are
 * turned into false or std::nullopt with a message in *error.
 */
#include "scriptfolder.h"

#include "fileapi.h"
#include "processes.h"
#include "scriptfilenames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {

using Entry = fileapi::Listing::Entry;

// What an export writes first, beside the file it then renames into place. The process id
// tells a leftover of a killed export from the file of one that is still running.
const QLatin1StringView TemporaryPrefix(".tervale-export-");

#if defined(_WIN32)
constexpr qsizetype MaxPathBytes = 260 - 1; // MAX_PATH, without the system's long-path support
#else
constexpr qsizetype MaxPathBytes = 4095; // PATH_MAX, its NUL aside
#endif

std::string systemPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString reasonOf(const fileapi::FileError &error)
{
    return QString::fromStdString(error.reason());
}

bool hasScriptExtension(const QString &name)
{
    for (const char *extension : { SourceExtension, DataExtension, NullExtension }) {
        // The length test refuses a bare extension: "A.BAS" passes, ".bas" does not, so a stem's
        // last part has at least one character.
        if (name.endsWith(QLatin1StringView(extension), Qt::CaseInsensitive)
            && name.size() > qsizetype(std::strlen(extension)))
            return true;
    }
    return false;
}

// A name that is not UTF-8, for its message: each byte past ASCII as a surrogate of its own
// (U+DC80 ... U+DCFF), which a message prints as \udcNN.
QString printableName(const std::string &bytes)
{
    QString out;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        // Byte 0xE9 becomes U+DCE9, for example. UTF-8 cannot encode a lone surrogate, so these
        // stand apart from the characters of a valid name.
        out += QChar(c < 0x80 ? char16_t(c) : char16_t(0xDC00 + c));
    }
    return out;
}

std::optional<QString> utf8Name(const std::string &bytes)
{
    // Stateless makes a sequence cut off at the end of the name an error too, instead of a state
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The type must be QString: the decoder returns a lazy object, and only this conversion
    // decodes the bytes and sets what hasError() reports.
    QString name = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return name;
}

// Calls itself for each subfolder, with `relative` as the path below `top` (empty for `top`
// itself) and one listing shared by all levels.
void listInto(const QString &top, const QString &relative, FolderListing &listing)
{
    const QString dir = relative.isEmpty() ? top : top + QLatin1Char('/') + relative;
    std::vector<Entry> entries;
    try {
        entries = fileapi::Listing::ofFolder(systemPath(dir)).all();
    } catch (const fileapi::FileError &failure) {
        listing.failedFolder = dir; // the one of its folders that could not be listed
        // The recursive call below is outside this try, so the outer levels don't catch the
        // exception and failedFolder keeps the innermost folder.
        throw;
    }
    // Sorted by the names' bytes, so that the result does not depend on the order in which the
    // file system returns entries.
    std::sort(entries.begin(), entries.end(),
        [](const Entry &a, const Entry &b) { return a.name < b.name; });
    const auto pathOf = [&](const QString &name) {
        return relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
    };
    for (const Entry &entry : entries) {
        const std::optional<QString> name = utf8Name(entry.name);
        if (!name) {
            listing.unreadable.push_back({ pathOf(printableName(entry.name)),
                QStringLiteral("the name is not UTF-8; not read") });
            continue;
        }
        const QString path = pathOf(*name);
        // Hidden entries end here, before the switch, so a hidden folder is not entered. The
        // temporary files begin with a dot as well and have to be picked out first.
        if (name->startsWith(QLatin1Char('.'))) {
            if (name->startsWith(TemporaryPrefix) && entry.type == Entry::File)
                listing.leftovers << path;
            continue;
        }
        // Each `continue` goes on to the next entry; only a regular file breaks out of the switch
        // to the code below.
        switch (entry.type) {
        case Entry::Directory:
            listInto(top, path, listing);
            continue;
        case Entry::Link:
            // A link to a folder may stand for a long name's folder as well as a file.
            if (hasScriptExtension(*name) || QFileInfo(top + QLatin1Char('/') + path).isDir())
                listing.unreadable.push_back(
                    { path, QStringLiteral("a link, which is not followed; not read") });
            continue;
        case Entry::Other:
        case Entry::Unknown:
            if (hasScriptExtension(*name))
                listing.unreadable.push_back(
                    { path, QStringLiteral("not a regular file; not read") });
            continue;
        case Entry::File:
            break;
        }
        if (!hasScriptExtension(*name))
            continue;
        // hasScriptExtension has ensured that there is a dot, and the last one starts the
        // extension. For "AB/C.bas" the name is 5 long with its dot at 1, so 4 characters are
        // chopped and the stem is "AB/C".
        const qsizetype dot = name->lastIndexOf(QLatin1Char('.'));
        FolderFile file;
        file.path = path;
        file.stem = path.chopped(name->size() - dot);
        file.extension = name->mid(dot).toLower();
        // A file whose stem gives no script is listed all the same, with an empty name, for the
        // caller to judge.
        file.name = ScriptNameOfStem(file.stem);
        listing.files.push_back(std::move(file));
    }
}

} // namespace

bool MakeFolderParts(const QString &folder, const QString &path, QString *error, bool make)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    QString dir = folder;
    // Stops before the last part, which is the file: "A/B/C.bas" looks at A and A/B. `folder`
    // itself is neither checked nor made.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        dir += QLatin1Char('/') + parts[i];
        const QFileInfo info(dir);
        // Must come before the tests below: exists() and isDir() follow a link, so a link to a
        // folder would pass as a folder.
        if (info.isSymLink() || info.isJunction()) {
            *error = QStringLiteral("%1: a link where a folder of the export goes; not followed")
                         .arg(dir);
            return false;
        }
        if (info.exists() && !info.isDir()) {
            *error = QStringLiteral("%1: not a folder").arg(dir);
            return false;
        }
        // Without `make` a missing folder is no error. Folders made before a later part fails are
        // left in place.
        if (!info.exists() && make && !QDir().mkdir(dir)) {
            *error = QStringLiteral("%1: cannot make the folder").arg(dir);
            return false;
        }
    }
    return true;
}

std::optional<FolderListing> ListFolder(const QString &folder, QString *error)
{
    FolderListing listing;
    try {
        listInto(folder, QString(), listing);
    } catch (const fileapi::FileError &failure) {
        *error = QStringLiteral("%1: cannot list the folder: %2")
                     .arg(listing.failedFolder, reasonOf(failure));
        return std::nullopt;
    }
    return listing;
}

QString FolderPath(const QString &folder, const QString &path)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + path : folder + QLatin1Char('/') + path;
}

bool ReadFolderFile(const QString &folder, const QString &path, QByteArray *bytes, QString *error)
{
    const QString full = FolderPath(folder, path);
    try {
        const std::string read = fileapi::readPath(systemPath(full));
        *bytes = QByteArray(read.data(), qsizetype(read.size()));
    } catch (const fileapi::FileError &failure) {
        *error = QStringLiteral("cannot read: %1").arg(reasonOf(failure));
        return false;
    }
    return true;
}

bool FolderPathFits(const QString &folder, const QString &path, QString *error)
{
    // The longest of its kind's names, or the temporary file's beside it (its process id and
    // counter at their longest).
    const QString full = FolderPath(folder, path);
    // `path` is taken as a stem, since an extension is added here. The temporary name adds 48
    // bytes to the folder's path (1 + 16 + 20 + 1 + 10), the stem's last part its length plus 6,
    // so the temporary name decides until that part exceeds 42 bytes.
    const qsizetype bytes = std::max(QFile::encodeName(full + QStringLiteral(".null")).size(),
        QFile::encodeName(QFileInfo(full).path()).size() + 1 + TemporaryPrefix.size() + 20 + 1
            + 10);
    if (bytes <= MaxPathBytes)
        return true;
    *error = QStringLiteral("the file's path would be %1 bytes long, more than this system "
                            "takes (%2); not written")
                 .arg(bytes)
                 .arg(MaxPathBytes);
    return false;
}

bool WriteFolderFile(
    const QString &folder, const QString &path, const QByteArray &bytes, QString *error)
{
    // Comes first because the temporary file needs its folder, and a link on the path must be
    // refused before anything is written through it.
    if (!MakeFolderParts(folder, path, error, true))
        return false;
    static int counter = 0;
    const QString target = FolderPath(folder, path);
    // Gives a name like ".tervale-export-4711-3". It lies in the target's own folder, so the
    // rename stays within one directory; RemoveLeftovers relies on the id standing between the
    // prefix and the next '-'.
    const QString temporary = QFileInfo(target).path() + QLatin1Char('/') + TemporaryPrefix
        + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-')
        + QString::number(++counter);
    try {
        fileapi::replacePath(systemPath(target), systemPath(temporary),
            std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const fileapi::FileError &failure) {
        *error = QStringLiteral("%1: cannot write: %2").arg(target, reasonOf(failure));
        return false;
    }
    return true;
}

bool RemoveFolderFile(const QString &folder, const QString &path, QString *error)
{
    const QDir top(folder);
    QFile file(FolderPath(folder, path));
    if (!file.remove()) {
        *error = QStringLiteral("%1: cannot remove: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    // The folders of a long name's parts go with their last file.
    for (QString dir = QFileInfo(path).path(); dir != QLatin1StringView(".");
         dir = QFileInfo(dir).path()) {
        if (!top.rmdir(dir))
            break;
    }
    return true;
}

bool RemoveLeftovers(const QString &folder, const QStringList &leftovers, QString *error)
{
    for (const QString &path : leftovers) {
        const QString pid = QFileInfo(path)
                                .fileName()
                                .mid(TemporaryPrefix.size())
                                .section(QLatin1Char('-'), 0, 0);
        bool ok = false;
        const qint64 id = pid.toLongLong(&ok);
        // A name without a readable id is left alone. This process's own id counts as a leftover,
        // from an earlier process that had the same id, so call this before the process has
        // temporary files of its own in use.
        if (!ok || (id != QCoreApplication::applicationPid() && processes::isRunning(id)))
            continue;
        if (!RemoveFolderFile(folder, path, error))
            return false;
    }
    return true;
}

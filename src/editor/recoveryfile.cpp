#include "recoveryfile.h"

#include "dirlock.h"
#include "storedtext.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The text follows the header as the compiler is given it, in the ANSI code page.
constexpr QByteArrayView Magic("Tervale Script Editor recovery file, ANSI");
constexpr QLatin1StringView Suffix(".recovery");

// A header value on one line: '%', controls and line breaks written as %XX.
QByteArray escaped(const QString &value)
{
    QByteArray out;
    for (const char c : value.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '%')
            out += '%' + QByteArray::number(b, 16).rightJustified(2, '0').toUpper();
        else
            out += c;
    }
    return out;
}

QByteArray header(const QString &database, const QString &scriptName)
{
    return Magic.toByteArray() + "\nDatabase: " + escaped(database)
        + "\nScript: " + escaped(scriptName) + "\n\n";
}

// What every file of this database and script begins its name with.
QString namePrefix(const QString &database, const QString &scriptName)
{
    return QString::fromLatin1(QCryptographicHash::hash(
        database.toUtf8() + '\0' + scriptName.toUtf8(), QCryptographicHash::Sha256)
                                   .toHex());
}

// Only a holder that is no longer running lets a lock go: a compile may take as long as it
// takes.
std::unique_ptr<dirlock::FileLock> lockFor(const QString &path)
{
    return std::make_unique<dirlock::FileLock>(
        (path + QStringLiteral(".lock")).toUtf8().toStdString());
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The folder as the user's alone: made 0700 when missing, tightened to 0700 when it is more
// open. One of another user's, or (in the shared temporary folder, where anyone may have made
// it first) a link, is refused.
bool makePrivate(const QString &folder, bool shared, bool create, QString *error)
{
    if (!QFileInfo::exists(folder)) {
        if (!create)
            return false;
        if (!QDir().mkpath(QFileInfo(folder).path())
            || !QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            *error = QStringLiteral("the folder \"%1\" could not be made").arg(shown(folder));
            return false;
        }
    }
#ifndef _WIN32
    struct stat st = {};
    const QByteArray native = QFile::encodeName(folder);
    if ((shared ? ::lstat(native.constData(), &st) : ::stat(native.constData(), &st)) != 0
        || !S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("\"%1\" is not a folder").arg(shown(folder));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        *error = QStringLiteral("the folder \"%1\" belongs to another user").arg(shown(folder));
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        *error = QStringLiteral("the folder \"%1\" could not be made private").arg(shown(folder));
        return false;
    }
#else
    Q_UNUSED(shared);
    if (!QFileInfo(folder).isDir()) {
        *error = QStringLiteral("\"%1\" is not a folder").arg(shown(folder));
        return false;
    }
#endif
    return true;
}

std::atomic<int> nextEditor { 1 };

} // namespace

void RecoveryFile::Held::release(bool removeFile)
{
    if (!lock)
        return;
    if (removeFile)
        QFile::remove(path);
    lock.reset(); // lets the lock go
    path.clear();
}

RecoveryFile::RecoveryFile(const QString &database, const QString &scriptName)
    : m_database(database)
    , m_scriptName(scriptName)
{
}

RecoveryFile::~RecoveryFile()
{
    // Not removed: kept on disk for a later opening, as an editor that ended would leave it.
    m_own.release(false);
    m_left.release(false);
}

QString RecoveryFile::directory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/recovery");
}

QString RecoveryFile::fallbackDirectory()
{
#ifndef _WIN32
    // The temporary folder is everyone's: the user's own folder in it is told apart by the id.
    return QDir::tempPath() + QStringLiteral("/tervale-script-editor-")
        + QString::number(::geteuid());
#else
    return QDir::tempPath() + QStringLiteral("/tervale-script-editor");
#endif
}

QString RecoveryFile::path() const
{
    return m_own.path;
}

std::vector<std::unique_ptr<RecoveryFile>> RecoveryFile::leftBehind(
    const QString &database, const QString &scriptName)
{
    const QByteArray expected = header(database, scriptName);
    const QStringList filter { namePrefix(database, scriptName) + QLatin1Char('*') + Suffix };
    std::vector<std::unique_ptr<RecoveryFile>> left;
    for (const auto &[folder, shared] :
        { std::pair(directory(), false), std::pair(fallbackDirectory(), true) }) {
        QString ignored;
        if (!makePrivate(folder, shared, false, &ignored))
            continue;
        // An editor holds its lock between its commands, with no file: the lock of one that
        // ended meanwhile is taken over here and let go, which removes it.
        for (const QFileInfo &info :
            QDir(folder).entryInfoList({ filter.first() + QStringLiteral(".lock") }, QDir::Files)) {
            const QString file = info.filePath().chopped(5);
            if (!QFileInfo::exists(file))
                lockFor(file)->tryLock();
        }
        for (const QFileInfo &info : QDir(folder).entryInfoList(filter, QDir::Files)) {
            // A living editor's file is locked; a dead one's lock is stale and taken over.
            std::unique_ptr<dirlock::FileLock> lock = lockFor(info.filePath());
            if (!lock->tryLock())
                continue;
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray content = file.readAll();
            if (!content.startsWith(expected))
                continue;
            auto recovery = std::make_unique<RecoveryFile>(database, scriptName);
            recovery->m_left = { info.filePath(), std::move(lock) };
            recovery->m_leftText
                = bytesAsCharacters(QByteArrayView(content).sliced(expected.size()));
            recovery->m_leftSavedAt = info.lastModified();
            left.push_back(std::move(recovery));
        }
    }
    std::stable_sort(left.begin(), left.end(),
        [](const auto &a, const auto &b) { return a->m_leftSavedAt > b->m_leftSavedAt; });
    return left;
}

bool RecoveryFile::save(const QByteArray &staged, QString *error)
{
    QStringList failures;
    for (const auto &[folder, shared] :
        { std::pair(directory(), false), std::pair(fallbackDirectory(), true) }) {
        QString failure;
        if (makePrivate(folder, shared, true, &failure) && saveIn(folder, staged, &failure)) {
            m_left.release(true); // the text is safe in this editor's own file now
            return true;
        }
        failures.append(failure);
    }
    *error = failures.join(QStringLiteral("; "));
    return false;
}

bool RecoveryFile::saveIn(const QString &folder, const QByteArray &staged, QString *error)
{
    Held target;
    if (m_own.lock && QFileInfo(m_own.path).path() == folder) {
        target.path = m_own.path;
    } else {
        // A new name of this process: one left by an earlier process of the same id is skipped,
        // not taken over.
        const QString prefix = folder + QLatin1Char('/') + namePrefix(m_database, m_scriptName)
            + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid())
            + QLatin1Char('-');
        for (;;) {
            target.path = prefix + QString::number(nextEditor++) + Suffix;
            target.lock = lockFor(target.path);
            if (!target.lock->tryLock()) {
                *error = QStringLiteral("\"%1\" could not be locked").arg(shown(target.path));
                return false;
            }
            if (!QFileInfo::exists(target.path))
                break;
            target.lock->unlock();
        }
    }
    // Written beside it, then renamed over it, so that a file is either the old one or the
    // whole new one. The file guards against the editor's end, not the machine's: it is not
    // forced to the disk, which would cost more than the compile of a large script.
    const QString written = target.path + QStringLiteral(".new");
    QFile::remove(written);
    QFile file(written);
    std::error_code renamed;
    const bool saved
        = file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)
        && file.write(header(m_database, m_scriptName)) >= 0 && file.write(staged) >= 0;
    // close() writes what is buffered: a full disk may show only there.
    file.close();
    if (!saved || file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("\"%1\": %2").arg(shown(written), file.errorString());
        QFile::remove(written);
        target.release(false);
        return false;
    }
    std::filesystem::rename(std::filesystem::path(written.toStdU16String()),
        std::filesystem::path(target.path.toStdU16String()), renamed);
    if (renamed) {
        *error = QStringLiteral("\"%1\": %2")
                     .arg(shown(target.path), QString::fromStdString(renamed.message()));
        QFile::remove(written);
        target.release(false);
        return false;
    }
    if (target.lock) {
        // Moved to another folder: the earlier file is no longer the one that counts.
        m_own.release(true);
        m_own = std::move(target);
    }
    return true;
}

void RecoveryFile::remove()
{
    m_own.release(true);
    m_left.release(true);
}

void RecoveryFile::clear()
{
    if (!m_own.path.isEmpty())
        QFile::remove(m_own.path);
    m_left.release(true);
}

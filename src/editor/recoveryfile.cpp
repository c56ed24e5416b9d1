#include "recoveryfile.h"

#include "storedtext.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace {

// The text follows the header as the compiler is given it, in the ANSI code page.
constexpr QByteArrayView Magic("Tervale Script Editor recovery file, ANSI");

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

} // namespace

RecoveryFile::RecoveryFile(const QString &database, const QString &scriptName)
    : m_database(database)
    , m_scriptName(scriptName)
    , m_path(directory() + QLatin1Char('/')
          + QString::fromLatin1(QCryptographicHash::hash(
              database.toUtf8() + '\0' + scriptName.toUtf8(), QCryptographicHash::Sha256)
                                    .toHex())
          + QStringLiteral(".recovery"))
    , m_lock(m_path + QStringLiteral(".lock"))
{
    // Only a holder that is no longer running makes a lock stale: a compile may take as long
    // as it takes.
    m_lock.setStaleLockTime(0);
}

QString RecoveryFile::directory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/recovery");
}

QString RecoveryFile::path() const
{
    return m_path;
}

std::optional<QString> RecoveryFile::leftText()
{
    if (!QFile::exists(m_path))
        return std::nullopt;
    // A living editor compiling this script right now holds the lock; a dead one's lock is
    // stale and taken over.
    const bool held = m_lock.isLocked();
    if (!held && !m_lock.tryLock(0))
        return std::nullopt;
    QFile file(m_path);
    std::optional<QString> text;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray content = file.readAll();
        const QByteArray expected = header(m_database, m_scriptName);
        if (content.startsWith(expected))
            text = bytesAsCharacters(QByteArrayView(content).sliced(expected.size()));
    }
    if (!held)
        m_lock.unlock();
    return text;
}

bool RecoveryFile::save(const QByteArray &staged, QString *error)
{
    const QString folder = directory();
    // The texts are the operator's own: the folder is theirs alone.
    if (!QDir(folder).exists()
        && !(QDir().mkpath(QFileInfo(folder).path())
            && QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))) {
        *error = QStringLiteral("the folder \"%1\" could not be made")
                     .arg(QDir::toNativeSeparators(folder));
        return false;
    }
    if (!m_lock.isLocked() && !m_lock.tryLock(0)) {
        *error = QStringLiteral("another editor is compiling this script right now");
        return false;
    }
    // Written beside it, then renamed over it, so that a file is either the old one or the
    // whole new one. The file guards against the editor's end, not the machine's: it is not
    // forced to the disk, which would cost more than the compile of a large script.
    const QString written = m_path + QStringLiteral(".new");
    QFile file(written);
    std::error_code renamed;
    bool saved = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(header(m_database, m_scriptName)) >= 0 && file.write(staged) >= 0;
    // close() writes what is buffered: a full disk may show only there.
    file.close();
    if (!saved || file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("\"%1\": %2")
                     .arg(QDir::toNativeSeparators(written), file.errorString());
        QFile::remove(written);
        m_lock.unlock();
        return false;
    }
    std::filesystem::rename(std::filesystem::path(written.toStdU16String()),
        std::filesystem::path(m_path.toStdU16String()), renamed);
    if (renamed) {
        *error
            = QStringLiteral("\"%1\": %2")
                  .arg(QDir::toNativeSeparators(m_path), QString::fromStdString(renamed.message()));
        QFile::remove(written);
        m_lock.unlock();
        return false;
    }
    return true;
}

void RecoveryFile::remove()
{
    // Never the file of another living editor that is compiling the same script.
    if (!m_lock.isLocked() && !m_lock.tryLock(0))
        return;
    QFile::remove(m_path);
    m_lock.unlock();
}

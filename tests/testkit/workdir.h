#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>

#include <tlhelp32.h> // after <windows.h>, which it needs
#else
#include <sys/wait.h>
#endif

// A fresh temporary working directory for one test function, and the small file helpers the
// compiler tests share.
class WorkDir
{
public:
    WorkDir()
        : m_previous(QDir::currentPath())
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }
    ~WorkDir() { QDir::setCurrent(m_previous); }
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;

    QString path() const { return m_dir.path(); }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

inline bool writeBytes(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The file of that name in whichever spelling it has on disk.
inline QByteArray readAnySpelling(const QString &name)
{
    const QStringList found = QDir().entryList({ name }, QDir::Files | QDir::Hidden);
    return found.isEmpty() ? QByteArray("<missing>") : readBytes(found.front());
}

// An executable shell script, the kind of odd compiler a test needs.
// Makes one entry of a working directory: "NAME" (empty file), "NAME=content",
// "dir:NAME" or "link:NAME=TARGET".
inline bool create(const QString &entry)
{
    if (entry.startsWith("dir:"))
        return QDir().mkdir(entry.mid(4));
    const qsizetype eq = entry.indexOf('=');
    if (entry.startsWith("link:"))
        return QFile::link(entry.mid(eq + 1), entry.mid(5, eq - 5));
    return eq < 0 ? writeBytes(entry, "") : writeBytes(entry.left(eq), entry.mid(eq + 1).toUtf8());
}

inline bool writeScript(const QString &name, const QByteArray &body)
{
    return writeBytes(name, "#!/bin/sh\n" + body + "\n")
        && QFile::setPermissions(name, QFile::permissions(name) | QFile::ExeOwner);
}

#if defined(_WIN32)
// As create, then the attributes: "NAME", "NAME=content" or "dir:NAME", then "+h" hidden,
// "+s" system, "+r" read-only, "+a" archive.
inline bool createWithAttributes(const QString &entry)
{
    const qsizetype plus = entry.indexOf('+');
    const QString plain = plus < 0 ? entry : entry.left(plus);
    if (!create(plain))
        return false;
    if (plus < 0)
        return true;
    DWORD attributes = 0;
    for (const QChar c : entry.mid(plus + 1)) {
        attributes |= c == 'h' ? FILE_ATTRIBUTE_HIDDEN
            : c == 's'         ? FILE_ATTRIBUTE_SYSTEM
            : c == 'r'         ? FILE_ATTRIBUTE_READONLY
                               : FILE_ATTRIBUTE_ARCHIVE;
    }
    QString name = plain.startsWith("dir:") ? plain.mid(4) : plain;
    name = name.left(name.indexOf('='));
    if (plain.startsWith("dir:"))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    return SetFileAttributesW(name.toStdWString().c_str(), attributes);
}
#endif

// The names in the working directory, sorted.
inline QStringList entries()
{
    return QDir().entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

#if defined(_WIN32)
// True when no process this one started is still running (Windows leaves no zombies; what it
// can leave is a command interpreter or compiler that outlives the run).
inline bool noChildLeft()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof entry;
    bool none = true;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && none;
         more = Process32NextW(snapshot, &entry))
        none = entry.th32ParentProcessID != GetCurrentProcessId();
    CloseHandle(snapshot);
    return none;
}
#else
// True when this process has no child left, ended or not: nothing was left as a zombie.
inline bool noChildLeft()
{
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}
#endif

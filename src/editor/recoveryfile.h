#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace dirlock {
class FileLock;
}

// The editor's text kept on disk while the compiler runs, so that a hung compiler (which
// blocks the one thread) or a crash never costs the edit.
//
// Every editor keeps a file of its own: its name is a hash of the database and the script name,
// then the process id and a counter, so that two editors of one script, in one process or two,
// never write the same file; a header inside names database and script, so the file of one
// script is never taken for another's. The editor holds the file's lock for as long as the file
// is its own; a file whose lock has no living holder is from an editor that ended unexpectedly.
//
// The files go to the user's data location, or where that cannot be written to a folder of the
// user's own in the system's temporary folder. Both folders are made (or tightened to) 0700,
// and each file is made 0600: the texts are the operator's alone.
class RecoveryFile
{
public:
    RecoveryFile(const QString &database, const QString &scriptName);
    ~RecoveryFile();
    RecoveryFile(const RecoveryFile &) = delete;
    RecoveryFile &operator=(const RecoveryFile &) = delete;

    // Where the recovery files are kept, and where they go when that cannot be written.
    static QString directory();
    static QString fallbackDirectory();
    // The file this editor last saved; empty before its first save and after remove().
    QString path() const;

    // The files that editors of this database and script left when they ended unexpectedly,
    // newest first. Each is held by the object that gives it (no other editor offers it at the
    // same time), and is let go, as it is, when that object goes without remove().
    static std::vector<std::unique_ptr<RecoveryFile>> leftBehind(
        const QString &database, const QString &scriptName);
    // Of one of those: the text it holds, and when it was saved.
    const QString &leftText() const { return m_leftText; }
    QDateTime leftSavedAt() const { return m_leftSavedAt; }

    // Writes the text as its staged bytes (StageSource's, which are the text exactly when every
    // character has its byte) to this editor's file, replacing any earlier one whole (a save
    // that fails half-way leaves the earlier file), in the first folder that can take it. A file
    // left behind that this object holds is removed once the text is safe in the new one. False
    // with *error set when neither folder can take it.
    bool save(const QByteArray &staged, QString *error);

    // Deletes this editor's file and the one left behind that it holds, and lets their locks go.
    void remove();
    // Deletes the same files, but keeps this editor's lock: the next save writes the same file
    // without taking a lock again, and no other editor takes the name meanwhile.
    void clear();

private:
    // A file and its lock, held.
    struct Held
    {
        QString path;
        std::unique_ptr<dirlock::FileLock> lock;
        void release(bool removeFile);
    };

    bool saveIn(const QString &folder, const QByteArray &staged, QString *error);

    QString m_database;
    QString m_scriptName;
    Held m_own;
    Held m_left;
    QString m_leftText;
    QDateTime m_leftSavedAt;
};

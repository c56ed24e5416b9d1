#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QString>

#include <optional>

// The editor's text kept in the user's data location while the compiler runs, so that a hung
// compiler (which blocks the one thread) or a crash never costs the edit. One file per database
// and script name: its name is a hash of both, and a header inside names both, so the file of
// one script is never taken for another's. While an editor compiles, it holds the file's lock;
// a file left without a living holder is from an editor that ended unexpectedly.
class RecoveryFile
{
public:
    RecoveryFile(const QString &database, const QString &scriptName);

    // Where the recovery files are kept.
    static QString directory();
    QString path() const;

    // The text that an editor that ended unexpectedly left for this database and script; none
    // when there is no such file, when it names another, or when a living editor holds it.
    std::optional<QString> leftText();

    // Takes the lock and writes the text as its staged bytes (StageSource's, which are the text
    // exactly when every character has its byte), replacing any earlier file whole (a save
    // that fails half-way leaves the earlier file). False with *error set when it cannot be
    // written, or when another living editor compiles the same script and holds the file.
    bool save(const QByteArray &staged, QString *error);

    // Deletes the file and gives up the lock; leaves a file that another living editor holds.
    void remove();

private:
    QString m_database;
    QString m_scriptName;
    QString m_path;
    QLockFile m_lock;
};

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// What replaced or deleted a kept version.
enum class ScriptChange { Ok, Clear, Import, Recompile, Restore };
QString changeName(ScriptChange change); // "Ok", "Clear", "import", "recompile", "restore"

// One kept version of a script: the record as it was before the tool replaced or deleted it.
struct KeptVersion
{
    qint64 number = 0; // 1 for the newest of its name, then 2, 3, ...
    QString name;
    std::optional<QString> source; // std::nullopt for a Null source
    QByteArray data;
    QDateTime time; // when it was replaced, in UTC
    QString user;
    QString how; // changeName() of what replaced it
};

// The local history of one script database: every record that the tool replaced or deleted,
// exactly, in a SQLite file of the user's own (never in the game server's database), beside
// the editor's recovery files. The last `versionsKept` versions of each name are kept. Several
// processes may keep versions at once; each keep is one transaction of its own.
class ScriptHistory
{
public:
    // Where the history files are kept: "history" in the user's data location.
    static QString directory();
    // The count of versions kept per name: the setting "history/versionsKept" (QSettings of the
    // program), 50 when it is not set or not a positive number.
    static int versionsKeptSetting();

    // The history of the database that messages name `databaseLabel`, in `folder`. Nothing is
    // opened or made until it is first used.
    explicit ScriptHistory(const QString &databaseLabel, const QString &folder = directory(),
        int versionsKept = versionsKeptSetting());
    ~ScriptHistory();
    ScriptHistory(const ScriptHistory &) = delete;
    ScriptHistory &operator=(const ScriptHistory &) = delete;

    QString path() const { return m_path; }

    // Keeps a record before it is replaced or deleted (making the file when it is missing).
    // False with *error (in plain words, naming the file) when it cannot be written.
    bool keep(const QString &name, const std::optional<QString> &source, const QByteArray &data,
        ScriptChange how, QString *error);

    // The kept versions of `name` (of every name when empty): per name newest first, the names
    // in binary order. Without a history file, none. std::nullopt with *error when it cannot
    // be read.
    std::optional<std::vector<KeptVersion>> versions(
        const std::optional<QString> &name, QString *error);

private:
    bool ready(bool create, QString *error);
    QString failure(const QString &doing, const QString &reason) const;

    QString m_label;
    QString m_path;
    int m_versionsKept;
    QString m_connectionName;
    bool m_open = false;
};

/*
 * Keeps past versions of scripts in SQLite files, one per database label, and reads them back.
 * keep() and versions() both start with ready(), which opens the connection on first use and sets
 * m_open; the destructor closes it. keep() adds a version and trims older ones of the same name in
 * one transaction, while versions() numbers the rows as it reads them. Failures return as a
 * sentence through the error pointer, which is written without a null check, so callers must pass
 * a valid one.
 */
#include "scripthistory.h"

#include "failuretext.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace {

constexpr int DefaultVersionsKept = 50;
constexpr int BusyMs = 5000; // other editors and commands keep versions in the same file

// A source is kept as its UTF-16 units, little-endian: exactly, whatever it holds.
QByteArray sourceBytes(const QString &source)
{
    // The buffer starts uninitialized, so the loop has to fill both bytes of each unit: U+20AC
    // becomes AC 20.
    QByteArray bytes(source.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < source.size(); ++i) {
        const char16_t c = source.at(i).unicode();
        bytes[2 * i] = char(c & 0xFF);
        bytes[2 * i + 1] = char(c >> 8);
    }
    return bytes;
}

// Reverses sourceBytes(). The halved size drops an odd last byte: 5 bytes give 2 units.
QString sourceOf(const QByteArray &bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    // Read as unsigned, AC 20 gives 0xAC | 0x2000 = 0x20AC; a signed 0xAC would extend its sign
    // and overwrite the high byte.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    return text;
}

QString userName()
{
    // The first variable that is set and not empty wins; the account is asked only when all three
    // fail.
    for (const char *variable : { "USER", "LOGNAME", "USERNAME" }) {
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty())
            return name;
    }
#ifndef _WIN32
    // A service or a scheduled job may run without those variables; the account still has a name.
    if (const passwd *account = ::getpwuid(::geteuid()); account && account->pw_name)
        return QString::fromLocal8Bit(account->pw_name);
#endif
    return QStringLiteral("unknown");
}

} // namespace

// These words are stored in the How column and handed back unchanged by versions(), so rewording
// one leaves older rows with the former word. A value that matches no case gives a null string.
QString changeName(ScriptChange change)
{
    switch (change) {
    case ScriptChange::Ok:
        return QStringLiteral("Ok");
    case ScriptChange::Clear:
        return QStringLiteral("Clear");
    case ScriptChange::Import:
        return QStringLiteral("import");
    case ScriptChange::Recompile:
        return QStringLiteral("recompile");
    case ScriptChange::Restore:
        return QStringLiteral("restore");
    }
    return QString();
}

QString ScriptHistory::directory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/history");
}

int ScriptHistory::versionsKeptSetting()
{
    const QString program = QCoreApplication::applicationName();
    // The application name serves as both organization and application, so it must be set before
    // this is called.
    const QSettings settings(program, program);
    bool ok = false;
    const int kept = settings.value(QStringLiteral("history/versionsKept")).toInt(&ok);
    // An unset value, a text that is no number, zero and negatives all give the default: "12"
    // keeps 12, "0" or "many" keeps 50.
    return ok && kept > 0 ? kept : DefaultVersionsKept;
}

// Hashing the label gives a file name of 64 hex digits whatever characters the label holds, and
// the same label leads to the same file each time. At least one version is kept, because an OFFSET
// of 0 in keep() would delete the row just added. The random connection name lets several objects
// live side by side, even for one database.
ScriptHistory::ScriptHistory(const QString &databaseLabel, const QString &folder, int versionsKept)
    : m_label(databaseLabel)
    , m_path(folder + QLatin1Char('/')
          + QString::fromLatin1(
              QCryptographicHash::hash(databaseLabel.toUtf8(), QCryptographicHash::Sha256).toHex())
          + QStringLiteral(".sqlite"))
    , m_versionsKept(std::max(1, versionsKept))
    , m_connectionName(QStringLiteral("tervale-history-") + QUuid::createUuid().toString())
{
}

ScriptHistory::~ScriptHistory()
{
    // Without m_open no connection is registered: ready() removes its own after a failure.
    if (!m_open)
        return;
    // The argument false avoids reopening the connection just to close it. The temporary handle is
    // gone at the end of the statement, before removeDatabase() needs it gone.
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QString ScriptHistory::failure(const QString &doing, const QString &reason) const
{
    // One arg() call with all four values, so a %1 inside the label or path is not taken for a
    // place marker. The reason comes without its full stop.
    return QStringLiteral("The history of the script database %1 (%2) could not be %3: %4.")
        .arg(quoted(m_label), QDir::toNativeSeparators(m_path), doing, reason);
}

// Opens the file, making it (and its folder, private to the user) when `create` allows.
bool ScriptHistory::ready(bool create, QString *error)
{
    if (m_open)
        return true;
    const QFileInfo info(m_path);
    if (!info.exists()) {
        // Success with m_open still false: callers that pass create = false must check m_open
        // before using the connection. A later call looks for the file again.
        if (!create)
            return true; // no history yet: nothing kept
        const QString folder = info.absolutePath();
        if (!QDir().mkpath(folder)) {
            *error
                = failure(QStringLiteral("written"), QStringLiteral("its folder cannot be made"));
            return false;
        }
        // Runs whenever the history file is absent, so a folder that already existed is narrowed
        // too.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else if (!info.isFile()) {
        *error = failure(QStringLiteral("opened"), QStringLiteral("it is not a regular file"));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_path);
    // Connection options take effect only if set before open().
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyMs));
    QString reason;
    if (db.open()) {
        // The query lives in this block so that it is destroyed before removeDatabase() below. WAL
        // comes first because the journal mode cannot change to it inside a transaction. BEGIN
        // IMMEDIATE takes the write lock at once, so two processes making the file cannot both
        // find About empty and both insert a label.
        QSqlQuery q(db);
        // Made once, by whichever process comes first; the label inside tells a file of
        // another database (a hash that met another) from this one's.
        const bool made = q.exec(QStringLiteral("PRAGMA journal_mode=WAL"))
            && q.exec(QStringLiteral("BEGIN IMMEDIATE"))
            && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS About (Database TEXT NOT NULL)"))
            && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Versions (Id INTEGER PRIMARY KEY, "
                                     "Name TEXT NOT NULL, Source BLOB, Data BLOB NOT NULL, "
                                     "Time TEXT NOT NULL, User TEXT NOT NULL, How TEXT NOT NULL)"))
            && q.exec(
                QStringLiteral("CREATE INDEX IF NOT EXISTS VersionsByName ON Versions (Name, Id)"))
            && q.exec(QStringLiteral("SELECT Database FROM About"));
        QString database;
        bool empty = true;
        if (made && q.next()) {
            empty = false;
            database = q.value(0).toString();
        }
        // Ends the SELECT, so that no open read is left when the transaction commits.
        q.finish();
        bool ok = made;
        if (ok && empty) {
            q.prepare(QStringLiteral("INSERT INTO About (Database) VALUES (?)"));
            q.addBindValue(m_label);
            ok = q.exec();
        }
        if (ok)
            ok = q.exec(QStringLiteral("COMMIT"));
        if (!ok) {
            // The text is taken before ROLLBACK, since the next exec() replaces the error. If
            // BEGIN itself failed, ROLLBACK fails too and that result is ignored.
            reason = q.lastError().text();
            q.exec(QStringLiteral("ROLLBACK"));
        } else if (!empty && database != m_label) {
            reason
                = QStringLiteral("it is the history of another database, %1").arg(quoted(database));
        }
    } else {
        reason = db.lastError().text();
    }
    // The handle is cleared before the name is removed, as Qt wants no copy left in use. With
    // m_open still false, a later call can try again.
    if (!reason.isEmpty()) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        *error = failure(QStringLiteral("opened"), reason);
        return false;
    }
    m_open = true;
    return true;
}

bool ScriptHistory::keep(const QString &name, const std::optional<QString> &source,
    const QByteArray &data, ScriptChange how, QString *error)
{
    if (!ready(true, error))
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    QSqlQuery q(db);
    // The insert and the trimming share a transaction: if either fails, neither stays.
    bool ok = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (ok) {
        q.prepare(QStringLiteral("INSERT INTO Versions (Name, Source, Data, Time, User, How) "
                                 "VALUES (?, ?, ?, ?, ?, ?)"));
        q.addBindValue(name);
        // No source is bound as a typed null and stored as NULL, which versions() turns back into
        // an absent source.
        q.addBindValue(
            source ? QVariant(sourceBytes(*source)) : QVariant(QMetaType(QMetaType::QByteArray)));
        q.addBindValue(data.isNull() ? QByteArray("") : data); // never NULL: empty is X''
        // versions() parses this same format and takes it as UTC, so both have to change together.
        q.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        q.addBindValue(userName());
        q.addBindValue(changeName(how));
        ok = q.exec();
    }
    // With 3 kept and Ids 12, 9, 7 and 4, OFFSET 3 picks 4 and the rows up to 4 go. With 3 rows or
    // fewer the subquery gives NULL, the comparison is not true and nothing is deleted.
    if (ok) {
        // The newest versionsKept of the name stay.
        q.prepare(QStringLiteral("DELETE FROM Versions WHERE Name = ? AND Id <= (SELECT Id FROM "
                                 "Versions WHERE Name = ? ORDER BY Id DESC LIMIT 1 OFFSET ?)"));
        q.addBindValue(name);
        q.addBindValue(name);
        q.addBindValue(m_versionsKept);
        ok = q.exec();
    }
    if (ok)
        ok = q.exec(QStringLiteral("COMMIT"));
    if (ok)
        return true;
    *error = failure(QStringLiteral("written"), q.lastError().text());
    q.exec(QStringLiteral("ROLLBACK"));
    return false;
}

// Returns nullopt only when reading failed; no history file yet, or no version of the name, gives
// an empty list.
std::optional<std::vector<KeptVersion>> ScriptHistory::versions(
    const std::optional<QString> &name, QString *error)
{
    if (!ready(false, error))
        return std::nullopt;
    std::vector<KeptVersion> versions;
    if (!m_open)
        return versions;
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    q.setForwardOnly(true);
    // Sorting by the name's bytes puts the rows of a name next to each other, newest first, which
    // the numbering below relies on.
    q.prepare(QStringLiteral("SELECT Name, Source, Data, Time, User, How FROM Versions")
        + (name ? QStringLiteral(" WHERE Name = ?") : QString())
        + QStringLiteral(" ORDER BY CAST(Name AS BLOB), Id DESC"));
    if (name)
        q.addBindValue(*name);
    if (!q.exec()) {
        *error = failure(QStringLiteral("read"), q.lastError().text());
        return std::nullopt;
    }
    while (q.next()) {
        KeptVersion v;
        v.name = q.value(0).toString();
        // Number 1 is the newest version of its name: rows A (Id 9), A (Id 4), B (Id 7) become A
        // 1, A 2, B 1.
        v.number
            = versions.empty() || versions.back().name != v.name ? 1 : versions.back().number + 1;
        if (!q.value(1).isNull())
            v.source = sourceOf(q.value(1).toByteArray());
        v.data = q.value(2).toByteArray();
        v.time = QDateTime::fromString(q.value(3).toString(), Qt::ISODateWithMs);
        v.time.setTimeSpec(Qt::UTC);
        v.user = q.value(4).toString();
        v.how = q.value(5).toString();
        versions.push_back(std::move(v));
    }
    // next() returns false at the end and on an error alike; after an error the partial list is
    // dropped.
    if (q.lastError().isValid()) {
        *error = failure(QStringLiteral("read"), q.lastError().text());
        return std::nullopt;
    }
    return versions;
}

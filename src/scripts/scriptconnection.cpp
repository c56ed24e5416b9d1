#include "scriptconnection.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// How long a write waits for the game server to release the database.
constexpr int BusyTimeoutMs = 5000;

const QString TableName = QStringLiteral("Scripts");

QString quoted(const QString &label)
{
    return QLatin1Char('"') + label + QLatin1Char('"');
}

QString newConnectionName()
{
    static std::atomic<int> counter { 0 };
    return QStringLiteral("tervale-scripts-%1").arg(++counter);
}

// What a file at `path` is, judged before SQLite is let near it, so that nothing is ever
// written into a file that is not a database.
enum class FileState { Missing, Empty, SQLite, NotSQLite, Folder, NotAFile };

FileState inspectFile(const QString &path, int *openErrno)
{
    *openErrno = 0;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return FileState::Missing;
    if (info.isDir())
        return FileState::Folder;
    if (!info.isFile())
        return FileState::NotAFile;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *openErrno = errno;
        return FileState::NotAFile;
    }
    char header[16] = {};
    ssize_t got = 0;
    while (got < 16) {
        const ssize_t n = ::read(fd, header + got, sizeof header - size_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got == 0)
        return FileState::Empty;
    static const char magic[16] = "SQLite format 3"; // with its terminating NUL: 16 bytes
    return got == 16 && std::memcmp(header, magic, 16) == 0 ? FileState::SQLite
                                                            : FileState::NotSQLite;
}

bool isSqliteCode(const QSqlError &failure, std::initializer_list<int> codes)
{
    bool ok = false;
    const int code = failure.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return false;
    for (int c : codes)
        if (c == code)
            return true;
    return false;
}

bool needsPassword(const QSqlError &failure)
{
    const QString text = failure.databaseText() + QLatin1Char(' ') + failure.driverText();
    return text.contains(QLatin1String("no password supplied"))
        || text.contains(QLatin1String("password authentication failed"))
        || text.contains(QLatin1String("28000")) || text.contains(QLatin1String("28P01"));
}

} // namespace

ScriptConnection::~ScriptConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isValid())
            db.close();
    }
    if (!m_connectionName.isEmpty())
        QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase ScriptConnection::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

std::unique_ptr<ScriptConnection> ScriptConnection::open(
    const QString &database, QString *error, const PasswordPrompt &askPassword)
{
    std::unique_ptr<ScriptConnection> c(new ScriptConnection);
    c->m_askPassword = askPassword;

    if (database.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || database.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive)) {
        c->m_engine = Engine::PostgreSQL;
        const QUrl url(database, QUrl::StrictMode);
        const QString shown = url.isValid()
            ? url.toDisplayString(QUrl::RemovePassword | QUrl::RemoveQuery | QUrl::RemoveFragment)
            : QStringLiteral("postgresql://...");
        if (!url.isValid() || url.host().isEmpty() || url.path().size() < 2
            || url.path().indexOf(QLatin1Char('/'), 1) >= 0 || url.hasQuery()
            || url.hasFragment()) {
            *error = QStringLiteral("The database address %1 is not of the form "
                                    "postgresql://user@host:port/dbname.")
                         .arg(quoted(shown));
            return nullptr;
        }
        if (!url.password().isEmpty()
            || (database.contains(QLatin1Char('@'))
                && database.section(QLatin1Char('@'), 0, 0).count(QLatin1Char(':')) > 1)) {
            *error = QStringLiteral("The database address %1 carries a password. Passwords are "
                                    "not taken on the command line: leave it out and give it "
                                    "through PGPASSWORD, the password file ~/.pgpass, or the "
                                    "prompt.")
                         .arg(quoted(shown));
            return nullptr;
        }
        c->m_host = url.host();
        c->m_port = url.port(5432);
        c->m_user = url.userName();
        c->m_dbName = url.path().mid(1);
        c->m_label = shown;
    } else if (database.startsWith(QLatin1String("odbc:"), Qt::CaseInsensitive)) {
        c->m_engine = Engine::ODBC;
        c->m_target = database.mid(5);
        c->m_label = database;
        if (c->m_target.trimmed().isEmpty()) {
            *error = QStringLiteral("The database %1 names no ODBC data source or connection "
                                    "string after \"odbc:\".")
                         .arg(quoted(database));
            return nullptr;
        }
        // A connection string is part of the command line; a password there would be shown
        // in every process listing.
        for (const QString &part : c->m_target.split(QLatin1Char(';'))) {
            const QString key = part.section(QLatin1Char('='), 0, 0).trimmed().toUpper();
            if (part.contains(QLatin1Char('='))
                && (key == QLatin1String("PWD") || key == QLatin1String("PASSWORD"))) {
                *error = QStringLiteral("The ODBC connection string carries a password. Passwords "
                                        "are not taken on the command line: keep it in the data "
                                        "source's settings, or leave it out to be asked for it.");
                return nullptr;
            }
        }
    } else {
        c->m_engine = Engine::SQLite;
        c->m_target = QFileInfo(database).absoluteFilePath();
        c->m_label = QDir::toNativeSeparators(c->m_target);
    }

    c->m_connectionName = newConnectionName();
    if (!c->connect(error))
        return nullptr;
    return c;
}

// Opens `db`; when the engine asks for a password that its usual places did not give,
// the user is asked, up to three times.
bool ScriptConnection::openAskingPassword(QSqlDatabase &db, QString *error)
{
    bool opened = db.open();
    for (int attempt = 0;
         !opened && attempt < 3 && m_askPassword && needsPassword(db.lastError()); ++attempt) {
        const std::optional<QString> password = m_askPassword(m_label);
        if (!password) {
            *error = QStringLiteral("The script database %1 was not opened: no password was "
                                    "given.")
                         .arg(quoted(m_label));
            return false;
        }
        db.setPassword(*password);
        opened = db.open();
    }
    if (!opened)
        *error = failureText(QStringLiteral("opened"), db.lastError());
    return opened;
}

bool ScriptConnection::connect(QString *error)
{
    const QString name = quoted(m_label);
    bool createdFile = false;

    if (m_engine == Engine::SQLite) {
        int openErrno = 0;
        const FileState state = inspectFile(m_target, &openErrno);
        const QString folder = QDir::toNativeSeparators(QFileInfo(m_target).absolutePath());
        switch (state) {
        case FileState::Folder:
            *error
                = QStringLiteral("The script database %1 is a folder, not a database.").arg(name);
            return false;
        case FileState::NotSQLite:
            *error = QStringLiteral("The script database %1 is not a database.").arg(name);
            return false;
        case FileState::NotAFile:
            *error = openErrno == EACCES || openErrno == EPERM
                ? QStringLiteral("The script database %1 cannot be opened: there is no permission "
                                 "to read it.")
                      .arg(name)
                : QStringLiteral("The script database %1 cannot be opened: %2.")
                      .arg(name,
                          openErrno ? QString::fromLocal8Bit(std::strerror(openErrno))
                                    : QStringLiteral("it is not a regular file"));
            return false;
        case FileState::Missing:
            if (!QFileInfo(QFileInfo(m_target).absolutePath()).isDir()) {
                *error = QStringLiteral("The script database %1 cannot be created: the folder %2 "
                                        "does not exist.")
                             .arg(name, quoted(folder));
                return false;
            }
            createdFile = true;
            break;
        case FileState::Empty:
            createdFile = true;
            break;
        case FileState::SQLite:
            break;
        }
        const QByteArray native = QFile::encodeName(m_target);
        if (state != FileState::Missing && ::access(native.constData(), R_OK | W_OK) != 0) {
            *error = QStringLiteral("The script database %1 cannot be opened: there is no "
                                    "permission to read and write it.")
                         .arg(name);
            return false;
        }
        // SQLite keeps its journal beside the database, so the folder must take new files.
        const QByteArray nativeFolder = QFile::encodeName(QFileInfo(m_target).absolutePath());
        if (::access(nativeFolder.constData(), W_OK | X_OK) != 0) {
            *error = QStringLiteral("The script database %1 cannot be %2: there is no permission "
                                    "to write in its folder %3.")
                         .arg(name,
                             state == FileState::Missing ? QStringLiteral("created")
                                                         : QStringLiteral("written"),
                             quoted(folder));
            return false;
        }

        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(m_target);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
        if (!db.open()) {
            *error = failureText(QStringLiteral("opened"), db.lastError());
            return false;
        }
        // SQLite reads the file only on the first statement: a damaged header shows here.
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            *error = failureText(QStringLiteral("opened"), probe.lastError());
            return false;
        }
    } else if (m_engine == Engine::PostgreSQL) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
        db.setHostName(m_host);
        db.setPort(m_port);
        db.setUserName(m_user);
        db.setDatabaseName(m_dbName);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
        // libpq looks in PGPASSWORD and ~/.pgpass itself; only then is the user asked.
        if (!openAskingPassword(db, error))
            return false;
        QSqlQuery setup(db);
        setup.exec(QStringLiteral("SET lock_timeout = %1").arg(BusyTimeoutMs));
    } else {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_connectionName);
        db.setDatabaseName(m_target);
        if (!openAskingPassword(db, error))
            return false;
    }
    if (!ensureSchema(createdFile, error))
        return false;
    m_textIsUtf8 = false;
    if (m_engine == Engine::SQLite) {
        QSqlQuery encoding(database());
        m_textIsUtf8 = encoding.exec(QStringLiteral("PRAGMA encoding")) && encoding.next()
            && encoding.value(0).toString() == QLatin1String("UTF-8");
    }
    return true;
}

bool ScriptConnection::ensureSchema(bool createdFile, QString *error)
{
    QSqlDatabase db = database();
    QString existing;
    for (const QString &table : db.tables(QSql::Tables))
        if (table.compare(TableName, Qt::CaseInsensitive) == 0)
            existing = table;

    if (!existing.isEmpty()) {
        // The game server's table is used as it stands; it only has to have the three fields.
        const QSqlRecord record = db.record(existing);
        QStringList missing;
        for (const char *field : { "Name", "Source", "Data" }) {
            bool found = false;
            for (int i = 0; i < record.count(); ++i)
                found = found
                    || record.fieldName(i).compare(QLatin1String(field), Qt::CaseInsensitive) == 0;
            if (!found)
                missing << QLatin1String(field);
        }
        if (!missing.isEmpty()) {
            *error = QStringLiteral("The database %1 is not a script database: its table Scripts "
                                    "has no %2 %3.")
                         .arg(quoted(m_label), missing.join(QLatin1String(", ")),
                             missing.size() == 1 ? QStringLiteral("column")
                                                 : QStringLiteral("columns"));
            return false;
        }
        return true;
    }

    QString nameType = QStringLiteral("TEXT"), sourceType = QStringLiteral("TEXT"),
            dataType = QStringLiteral("BLOB");
    if (m_engine == Engine::PostgreSQL) {
        dataType = QStringLiteral("BYTEA");
    } else if (m_engine == Engine::ODBC) {
        switch (db.driver()->dbmsType()) {
        case QSqlDriver::PostgreSQL:
            dataType = QStringLiteral("BYTEA");
            break;
        case QSqlDriver::MSSqlServer:
            nameType = QStringLiteral("NVARCHAR(450)");
            sourceType = QStringLiteral("NVARCHAR(MAX)");
            dataType = QStringLiteral("VARBINARY(MAX)");
            break;
        case QSqlDriver::MySqlServer:
            nameType = QStringLiteral("VARCHAR(255) BINARY");
            sourceType = QStringLiteral("LONGTEXT");
            dataType = QStringLiteral("LONGBLOB");
            break;
        default:
            break;
        }
    }

    QSqlQuery query(db);
    if (createdFile && m_engine == Engine::SQLite) {
        // The game server reads while the tool writes: in WAL mode neither blocks the other.
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))) {
            *error = failureText(QStringLiteral("prepared"), query.lastError());
            return false;
        }
        query.finish();
    }
    QString failure;
    if (!beginWrite(&failure)) {
        *error = failure;
        return false;
    }
    const QString create
        = QStringLiteral("CREATE TABLE Scripts (Name %1 NOT NULL, Source %2, Data %3)")
              .arg(nameType, sourceType, dataType);
    if (!query.exec(create)
        || !query.exec(QStringLiteral("CREATE UNIQUE INDEX ScriptsByName ON Scripts (Name)"))) {
        *error = failureText(QStringLiteral("given its script table"), query.lastError());
        rollbackWrite();
        return false;
    }
    query.finish();
    if (!commitWrite(&failure)) {
        *error = failure;
        return false;
    }
    return true;
}

bool ScriptConnection::beginWrite(QString *error)
{
    if (m_batch == Batch::Open)
        return true;
    if (m_batch == Batch::RolledBack) {
        *error = batchRolledBackText();
        return false;
    }
    return startTransaction(error);
}

bool ScriptConnection::commitWrite(QString *error)
{
    if (m_batch == Batch::Open)
        return true;
    if (m_batch == Batch::RolledBack) {
        *error = batchRolledBackText();
        return false;
    }
    return commitTransaction(error);
}

void ScriptConnection::rollbackWrite()
{
    if (m_batch == Batch::RolledBack)
        return;
    if (m_batch == Batch::Open)
        m_batch = Batch::RolledBack;
    rollbackTransaction();
}

bool ScriptConnection::beginBatch(QString *error)
{
    if (m_batch != Batch::None) {
        *error = QStringLiteral("The script database %1 could not be written: a batch of stores "
                                "is already open.")
                     .arg(quoted(m_label));
        return false;
    }
    if (!startTransaction(error))
        return false;
    m_batch = Batch::Open;
    return true;
}

bool ScriptConnection::commitBatch(QString *error)
{
    const Batch batch = m_batch;
    m_batch = Batch::None;
    if (batch == Batch::None) {
        *error = QStringLiteral("The script database %1 could not be written: no batch of "
                                "stores is open.")
                     .arg(quoted(m_label));
        return false;
    }
    if (batch == Batch::RolledBack) {
        *error = batchRolledBackText();
        return false;
    }
    return commitTransaction(error);
}

void ScriptConnection::rollbackBatch()
{
    const Batch batch = m_batch;
    m_batch = Batch::None;
    if (batch == Batch::Open)
        rollbackTransaction();
}

QString ScriptConnection::batchRolledBackText() const
{
    return QStringLiteral("The script database %1 could not be written: a store of this batch "
                          "failed, so the whole batch was rolled back and nothing of it was "
                          "kept.")
        .arg(quoted(m_label));
}

bool ScriptConnection::startTransaction(QString *error)
{
    QSqlDatabase db = database();
    if (m_engine == Engine::SQLite) {
        // Qt's transaction() is a deferred BEGIN, which fails at once when the game server
        // holds the write lock; IMMEDIATE takes the lock first and waits the busy time-out.
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            *error = failureText(QStringLiteral("written"), begin.lastError());
            return false;
        }
        return true;
    }
    if (!db.transaction()) {
        noteFailure(db.lastError());
        *error = failureText(QStringLiteral("written"), db.lastError());
        return false;
    }
    return true;
}

bool ScriptConnection::commitTransaction(QString *error)
{
    QSqlDatabase db = database();
    if (m_engine == Engine::SQLite) {
        QSqlQuery commit(db);
        if (!commit.exec(QStringLiteral("COMMIT"))) {
            *error = failureText(QStringLiteral("written"), commit.lastError());
            rollbackTransaction();
            return false;
        }
        return true;
    }
    if (!db.commit()) {
        noteFailure(db.lastError());
        *error = failureText(QStringLiteral("written"), db.lastError());
        rollbackTransaction();
        return false;
    }
    return true;
}

void ScriptConnection::rollbackTransaction()
{
    QSqlDatabase db = database();
    if (m_engine == Engine::SQLite) {
        QSqlQuery rollback(db);
        rollback.exec(QStringLiteral("ROLLBACK")); // fails harmlessly when SQLite already ended it
        return;
    }
    db.rollback();
}

void ScriptConnection::noteFailure(const QSqlError &)
{
    if (m_engine != Engine::SQLite)
        m_suspect = true;
}

bool ScriptConnection::reconnectIfBroken(QString *error, const std::function<void()> &beforeClose)
{
    if (m_batch == Batch::RolledBack) {
        *error = batchRolledBackText();
        return false;
    }
    if (!m_suspect)
        return true;
    if (m_batch != Batch::None) {
        // A new connection would run the rest of the batch outside its transaction.
        if (m_batch == Batch::Open) {
            m_batch = Batch::RolledBack;
            rollbackTransaction();
        }
        *error = batchRolledBackText();
        return false;
    }
    QSqlDatabase db = database();
    {
        QSqlQuery ping(db);
        if (db.isOpen() && ping.exec(QStringLiteral("SELECT 1"))) {
            m_suspect = false;
            return true;
        }
    }
    if (beforeClose)
        beforeClose();
    db.close();
    ++m_generation; // queries of the closed connection are gone
    if (!db.open()) {
        *error = failureText(QStringLiteral("opened again"), db.lastError());
        return false;
    }
    if (m_engine == Engine::PostgreSQL) {
        QSqlQuery setup(db);
        setup.exec(QStringLiteral("SET lock_timeout = %1").arg(BusyTimeoutMs));
    }
    m_suspect = false;
    return true;
}

QString ScriptConnection::failureText(const QString &doing, const QSqlError &failure) const
{
    return QStringLiteral("The script database %1 could not be %2: %3.")
        .arg(quoted(m_label), doing, reason(failure));
}

QString ScriptConnection::reason(const QSqlError &failure) const
{
    if (m_engine == Engine::SQLite) {
        if (isSqliteCode(failure, { 5, 6 }))
            return QStringLiteral("the database is locked by another program");
        if (isSqliteCode(failure, { 8 }))
            return QStringLiteral("the database or its folder is read-only");
        if (isSqliteCode(failure, { 13 }))
            return QStringLiteral("the disk is full");
        if (isSqliteCode(failure, { 10 }))
            return QStringLiteral("the disk could not be read or written (it may be full)");
        if (isSqliteCode(failure, { 11, 26 }))
            return QStringLiteral("the file is not a database or is damaged");
        if (isSqliteCode(failure, { 14 }))
            return QStringLiteral("the file or its folder cannot be opened (check their "
                                  "permissions)");
        if (isSqliteCode(failure, { 3, 23 }))
            return QStringLiteral("there is no permission to use it");
        if (isSqliteCode(failure, { 19 }))
            return QStringLiteral("another program stored a script of the same name at the "
                                  "same moment; try again");
    } else if (m_engine == Engine::PostgreSQL) {
        const QString state = failure.nativeErrorCode();
        if (state.startsWith(QLatin1String("28")) || needsPassword(failure))
            return QStringLiteral("the server refused the user name or password");
        if (state.startsWith(QLatin1String("08")) || failure.type() == QSqlError::ConnectionError)
            return QStringLiteral("the database server cannot be reached");
        if (state.startsWith(QLatin1String("57P")))
            return QStringLiteral("the database server is shutting down or restarting");
        if (state == QLatin1String("55P03"))
            return QStringLiteral("the script table is locked by another program");
        if (state.startsWith(QLatin1String("28")))
            return QStringLiteral("the server refused the user name or password");
        if (state == QLatin1String("42501"))
            return QStringLiteral("there is no permission to use the script table");
        if (state.startsWith(QLatin1String("53")))
            return QStringLiteral("the database server is out of disk space or memory");
        if (state == QLatin1String("23505"))
            return QStringLiteral("another program stored a script of the same name at the "
                                  "same moment; try again");
    }
    QString text = failure.databaseText().trimmed();
    if (text.isEmpty())
        text = failure.driverText().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("the database engine failed");
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// The commands over the table that only read (they never make a database) and the commands
// over the local history of replaced and deleted scripts, run as the operator runs them.
#include "clirun.h"
#include "workdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <unistd.h>

namespace {

// Root may write anything: a read-only file is tried as the user nobody then.
CliRun runAsUser(const QStringList &arguments, const QString &workdir)
{
    if (::geteuid() != 0)
        return runCli(arguments, workdir);
    return runCli(QStringList { "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                      QStringLiteral(TERVALE_EDITOR) }
            + arguments,
        workdir, QProcessEnvironment(), QStringLiteral("setpriv"));
}

bool sqlite(const QString &file, const QStringList &statements)
{
    const QString name = QUuid::createUuid().toString();
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery q(db);
        for (const QString &statement : statements) {
            if (ok && !q.exec(statement)) {
                qWarning("%s: %s", qPrintable(statement), qPrintable(q.lastError().text()));
                ok = false;
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

class TestHistoryCommands : public QObject
{
    Q_OBJECT

private slots:
    void readingCommandsNeverCreate_data();
    void readingCommandsNeverCreate();
    void readOnlyFileIsRead_data();
    void readOnlyFileIsRead();
};

void TestHistoryCommands::readingCommandsNeverCreate_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file"); // as given to --database
    QTest::newRow("list") << QStringList { "list" } << "serverr.db";
    QTest::newRow("export") << QStringList { "export", "out" } << "serverr.db";
    QTest::newRow("recompile") << QStringList { "recompile" } << "serverr.db";
    QTest::newRow("list, an empty file") << QStringList { "list" } << "empty.db";
}

// A mistyped --database is refused, named, and left uncreated.
void TestHistoryCommands::readingCommandsNeverCreate()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);
    WorkDir work;
    if (file == QLatin1String("empty.db"))
        QVERIFY(writeBytes(file, QByteArray()));
    const CliRun run = runCli(arguments + QStringList { "--database", file }, work.path());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QDir(work.path()).filePath(file).toUtf8()), run.err.constData());
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(QFileInfo(file).size(), 0);
    QCOMPARE(QFileInfo::exists(file), file == QLatin1String("empty.db"));
    QVERIFY(!QFileInfo::exists(QStringLiteral("out")));
}

void TestHistoryCommands::readOnlyFileIsRead_data()
{
    QTest::addColumn<bool>("folderWritable");
    QTest::newRow("a read-only file") << true;
    QTest::newRow("a read-only file in a read-only folder") << false;
}

// A database the user may only read is listed and exported, and nothing is written to it.
void TestHistoryCommands::readOnlyFileIsRead()
{
    QFETCH(bool, folderWritable);
    WorkDir work;
    QVERIFY(QDir().mkdir(QStringLiteral("db")));
    const QString file = QDir(work.path()).filePath(QStringLiteral("db/server.db"));
    // Made as the tool makes it (WAL mode), with one script.
    CliRun made = runCli({ "recompile", "--store", "--database", file }, work.path());
    QCOMPARE(made.exitCode, 0);
    QVERIFY(sqlite(file, { "INSERT INTO Scripts VALUES ('JOINGAME', 'SUB Main()', X'00FF')" }));
    const QByteArray before = readBytes(file);
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QFile::Permissions folder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    if (folderWritable) {
        folder |= QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
        // Root's test user must be able to write there; a plain user owns it anyway.
    }
    QVERIFY(QFile::setPermissions(QStringLiteral("db"), folder));
    QVERIFY(QFile::setPermissions(work.path(),
        QFile::permissions(work.path()) | QFile::ReadOther | QFile::ExeOther | QFile::WriteOther));

    const CliRun listed = runAsUser({ "list", "--database", file }, work.path());
    QCOMPARE(listed.err, QByteArray());
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out, QByteArray("JOINGAME\t10\t2\n"));
    const CliRun exported = runAsUser({ "export", "out", "--database", file }, work.path());
    QCOMPARE(exported.err, QByteArray());
    QCOMPARE(exported.exitCode, 0);
    QCOMPARE(readBytes(QStringLiteral("out/JOINGAME.bas")), QByteArray("SUB Main()\r\n"));
    QCOMPARE(readBytes(file), before);
    // A command that stores still needs a database it may write.
    const CliRun stored = runAsUser({ "recompile", "--store", "--database", file }, work.path());
    QCOMPARE(stored.exitCode, 1);
    QVERIFY(QFile::setPermissions(QStringLiteral("db"), folder | QFile::WriteOwner));
}

QTEST_GUILESS_MAIN(TestHistoryCommands)
#include "tst_historycommands.moc"

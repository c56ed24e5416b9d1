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

#include <pwd.h>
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

QByteArray everyByte()
{
    QByteArray bytes(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        bytes[i] = char(i);
    return bytes;
}

// A record as the checker reads it: "source|hex of data", "NULL|..." for a Null source, or
// "missing".
QString stored(const QString &file, const QString &name)
{
    const QString connection = QUuid::createUuid().toString();
    QString row = QStringLiteral("missing");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT Source, hex(Data) FROM Scripts WHERE Name = ?"));
            q.addBindValue(name);
            if (q.exec() && q.next())
                row = (q.value(0).isNull() ? QStringLiteral("NULL") : q.value(0).toString())
                    + QLatin1Char('|') + q.value(1).toString();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return row;
}

const QByteArray Include = "CONST Continue = 1\r\n";

} // namespace

class TestHistoryCommands : public QObject
{
    Q_OBJECT

private slots:
    void readingCommandsNeverCreate_data();
    void readingCommandsNeverCreate();
    void readOnlyFileIsRead_data();
    void readOnlyFileIsRead();
    void commandsKeepWhatTheyReplace();
    void restoreUnknownVersion();
    void userWithoutItsVariables();
};

void TestHistoryCommands::readingCommandsNeverCreate_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file"); // as given to --database
    QTest::newRow("list") << QStringList { "list" } << "serverr.db";
    QTest::newRow("export") << QStringList { "export", "out" } << "serverr.db";
    QTest::newRow("recompile") << QStringList { "recompile" } << "serverr.db";
    QTest::newRow("history") << QStringList { "history" } << "serverr.db";
    QTest::newRow("history --export")
        << QStringList { "history", "--export", "out" } << "serverr.db";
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

// import, import --delete-missing and recompile --store keep what they replace or delete, and
// restore puts each version back exactly: a Null source as Null, every byte of Data.
void TestHistoryCommands::commandsKeepWhatTheyReplace()
{
    WorkDir work;
    QVERIFY(QFile::copy(QStringLiteral(NORV_STANDIN), QStringLiteral("NORV.EXE")));
    QVERIFY(QFile::setPermissions(
        QStringLiteral("NORV.EXE"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(writeBytes(QStringLiteral("NORV.INC"), Include));
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_DATA_HOME"), work.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("USER"), QStringLiteral("operator1"));
    const auto tool = [&](const QStringList &arguments) {
        return runCli(arguments + QStringList { "--database", "server.db" }, work.path(), env);
    };
    QCOMPARE(tool({ "recompile", "--store" }).exitCode, 0);
    const QString file = QDir(work.path()).filePath(QStringLiteral("server.db"));
    const QString hex = QString::fromLatin1(everyByte().toHex().toUpper());
    QVERIFY(sqlite(file,
        { QStringLiteral("INSERT INTO Scripts VALUES ('KEEP', 'SUB Main()\r\n   Main = "
                         "Continue\r\nEND SUB', X'%1')")
                .arg(hex),
            QStringLiteral("INSERT INTO Scripts VALUES ('GONE', NULL, X'%1')").arg(hex) }));
    const QString keepFirst = stored(file, QStringLiteral("KEEP"));
    const QString goneFirst = stored(file, QStringLiteral("GONE"));
    QCOMPARE(goneFirst, QStringLiteral("NULL|") + hex);

    // recompile --store replaces KEEP's bytes, which are not its compile.
    CliRun run = tool({ "recompile", "--store" });
    QCOMPARE(run.exitCode, 0);
    const QString keepCompiled = stored(file, QStringLiteral("KEEP"));
    QVERIFY(keepCompiled != keepFirst);
    // import replaces KEEP's source; --delete-missing deletes GONE, which has no file.
    QVERIFY(QDir().mkdir(QStringLiteral("in")));
    QVERIFY(writeBytes(QStringLiteral("in/KEEP.bas"), "SUB Main()\r\n   Main = 0\r\nEND SUB\r\n"));
    run = tool({ "import", "in", "--delete-missing" });
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(stored(file, QStringLiteral("GONE")), QStringLiteral("missing"));

    run = tool({ "history" });
    QCOMPARE(run.exitCode, 0);
    QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QStringList shown;
    for (const QString &line : lines) {
        const QStringList f = line.split(QLatin1Char('\t'));
        QCOMPARE(f.size(), 7);
        QVERIFY2(f.at(2).endsWith(QLatin1String(" UTC")), qPrintable(f.at(2)));
        QCOMPARE(f.at(3), QStringLiteral("operator1"));
        shown << (QStringList { f.at(0), f.at(1), f.at(4), f.at(5), f.at(6) }.join(
            QLatin1Char(' ')));
    }
    QCOMPARE(shown,
        QStringList({ "GONE 1 import 0 256",
            "KEEP 1 import 39 " + QString::number(keepCompiled.section('|', 1).size() / 2),
            "KEEP 2 recompile 39 256" }));
    run = tool({ "history", "KEEP" });
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.startsWith("1\t"));
    QCOMPARE(run.out.count('\n'), 2);

    // Back, exactly; the version each restore replaces is kept in turn.
    run = tool({ "restore", "GONE" });
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(stored(file, QStringLiteral("GONE")), goneFirst);
    run = tool({ "restore", "KEEP", "--version", "2" });
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(stored(file, QStringLiteral("KEEP")), keepFirst);
    run = tool({ "history", "KEEP" });
    lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.front().section(QLatin1Char('\t'), 3, 3), QStringLiteral("restore"));
    run = tool({ "restore", "KEEP", "--version=1" }); // the import's source again
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(stored(file, QStringLiteral("KEEP"))
                .startsWith(QStringLiteral("SUB Main()\r\n   Main = 0")));

    // As files, as export writes them: the newest of each in 1/, the one before in 2/.
    run = tool({ "history", "--export", "versions" });
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(readBytes(QStringLiteral("versions/1/GONE.null")), QByteArray());
    QCOMPARE(readBytes(QStringLiteral("versions/1/GONE.bin")), everyByte());
    // KEEP: 1 and 4 the first record (kept by the last restore and by recompile), 2 the
    // import's source (kept by the first restore), 3 the compiled first source.
    QCOMPARE(readBytes(QStringLiteral("versions/1/KEEP.bin")), everyByte());
    QCOMPARE(readBytes(QStringLiteral("versions/2/KEEP.bas")),
        QByteArray("SUB Main()\r\n   Main = 0\r\nEND SUB\r\n"));
    QCOMPARE(readBytes(QStringLiteral("versions/4/KEEP.bin")), everyByte());
}

void TestHistoryCommands::restoreUnknownVersion()
{
    WorkDir work;
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_DATA_HOME"), work.path() + QStringLiteral("/data"));
    QCOMPARE(runCli({ "recompile", "--store" }, work.path(), env).exitCode, 0);
    const CliRun run = runCli({ "restore", "JOINGAME", "--version", "3" }, work.path(), env);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QByteArray("tervale-script-editor: no version of JOINGAME is kept\n"));
    QCOMPARE(runCli({ "history", "JOINGAME" }, work.path(), env).out, QByteArray());
}

// A scheduled job or a service may start the tool without USER and LOGNAME: the history still
// names the account.
void TestHistoryCommands::userWithoutItsVariables()
{
    const passwd *account = ::getpwuid(::geteuid());
    if (!account)
        QSKIP("this account has no name");
    WorkDir work;
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_DATA_HOME"), work.path() + QStringLiteral("/data"));
    for (const char *variable : { "USER", "LOGNAME", "USERNAME" })
        env.insert(QString::fromLatin1(variable), QString());
    QCOMPARE(runCli({ "recompile", "--store" }, work.path(), env).exitCode, 0);
    QVERIFY(sqlite(QDir(work.path()).filePath(QStringLiteral("server.db")),
        { QStringLiteral("INSERT INTO Scripts VALUES ('GONE', NULL, X'01')") }));
    QVERIFY(QDir(work.path()).mkdir(QStringLiteral("in")));
    QCOMPARE(runCli({ "import", "in", "--delete-missing" }, work.path(), env).exitCode, 0);
    const CliRun run = runCli({ "history", "GONE" }, work.path(), env);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(run.out).section(QLatin1Char('\t'), 2, 2),
        QString::fromLocal8Bit(account->pw_name));
}

QTEST_GUILESS_MAIN(TestHistoryCommands)
#include "tst_historycommands.moc"

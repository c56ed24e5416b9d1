#include "compiler/codepage.h"
#include "scripts/scripttable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

const QChar Nul(0);

// A record as a second connection sees it: "name | type:source | type:hex-of-data".
QString describeRow(const QSqlQuery &q)
{
    return q.value(0).toString() + QLatin1String(" | ") + q.value(2).toString() + QLatin1Char(':')
        + q.value(1).toString() + QLatin1String(" | ") + q.value(4).toString() + QLatin1Char(':')
        + QString::fromLatin1(q.value(3).toByteArray().toHex());
}

QString text(const QByteArray &bytes)
{
    const std::u16string chars
        = codepage::fromAnsi(std::string_view(bytes.constData(), size_t(bytes.size())));
    return QString::fromUtf16(chars.data(), qsizetype(chars.size()));
}

// Runs a command; true when it exits with 0.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class tst_ScriptTable : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<ScriptTable> m_table;

    // A second connection of its own, as the game server would have.
    QSqlDatabase checker()
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("checker"), false);
        if (!db.isValid())
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("checker"));
        if (db.databaseName() != m_path) {
            db.close();
            db.setDatabaseName(m_path);
        }
        if (!db.isOpen())
            db.open();
        return db;
    }

    QStringList rows()
    {
        QSqlQuery q(checker());
        if (!q.exec(QStringLiteral("SELECT Name, Source, typeof(Source), Data, typeof(Data) "
                                   "FROM Scripts ORDER BY Name")))
            return { QStringLiteral("error: ") + q.lastError().text() };
        QStringList out;
        while (q.next())
            out << describeRow(q);
        return out;
    }

    void insertRow(const QString &name, const QVariant &source, const QByteArray &data)
    {
        QSqlQuery q(checker());
        QVERIFY(
            q.prepare(QStringLiteral("INSERT INTO Scripts (Name, Source, Data) VALUES (?, ?, ?)")));
        q.addBindValue(name);
        q.addBindValue(source);
        q.addBindValue(data);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    void openTable()
    {
        QString error;
        m_table = ScriptTable::open(m_path, &error);
        QVERIFY2(m_table, qPrintable(error));
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path = QDir(m_dir->path()).filePath(QStringLiteral("scripts.db"));
    }

    void cleanup()
    {
        m_table.reset();
        QSqlDatabase::database(QStringLiteral("checker"), false).close();
        QDir::setCurrent(QDir::tempPath());
        m_dir.reset();
    }

    void createsDatabaseWithTableAndIndex()
    {
        QDir::setCurrent(m_dir->path());
        QVERIFY(!QFile::exists(QStringLiteral("server.db")));
        QString error;
        m_table = ScriptTable::open(ScriptTable::defaultDatabase(), &error);
        QVERIFY2(m_table, qPrintable(error));
        m_path = QDir(m_dir->path()).absoluteFilePath(QStringLiteral("server.db"));
        QVERIFY(QFile::exists(m_path));
        QSqlQuery q(checker());
        QVERIFY(q.exec(QStringLiteral("SELECT sql FROM sqlite_master ORDER BY type DESC, name")));
        QStringList schema;
        while (q.next())
            schema << q.value(0).toString();
        QCOMPARE(schema,
            QStringList({ QStringLiteral(
                              "CREATE TABLE Scripts (Name TEXT NOT NULL, Source TEXT, Data BLOB)"),
                QStringLiteral("CREATE UNIQUE INDEX ScriptsByName ON Scripts (Name)") }));
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    }

    void existingTableIsUsedUnaltered()
    {
        {
            QSqlQuery q(checker());
            QVERIFY(q.exec(QStringLiteral(
                "CREATE TABLE scripts (Data BLOB, Extra INT, Name TEXT, Source TEXT)")));
        }
        openTable();
        QVERIFY(m_table->StoreScript(
            QStringLiteral("A") + Nul + QStringLiteral("src") + Nul + QStringLiteral("d")));
        QSqlQuery q(checker());
        QVERIFY(
            q.exec(QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master")) && q.next());
        QCOMPARE(q.value(0).toString(),
            QStringLiteral("CREATE TABLE scripts (Data BLOB, Extra INT, Name TEXT, Source TEXT)"));
        QCOMPARE(rows(), QStringList { QStringLiteral("A | text:src | blob:64") });
    }

    void storeScript_data()
    {
        QTest::addColumn<QString>("recordText");
        QTest::addColumn<QStringList>("expected");
        const QString a = QStringLiteral("A | text:old | blob:0102");
        const QString z = QStringLiteral("Z | text:zed | blob:");
        QTest::newRow("add") << (QStringLiteral("JOINGAME") + Nul
            + QStringLiteral("SUB Main\r\nEND SUB") + Nul + QStringLiteral("xy"))
                             << QStringList { a,
                                    QStringLiteral(
                                        "JOINGAME | text:SUB Main\r\nEND SUB | blob:7879"),
                                    z };
        QTest::newRow("replace keeps the name")
            << (QStringLiteral("A") + Nul + QStringLiteral("new") + Nul + QStringLiteral("n"))
            << QStringList { QStringLiteral("A | text:new | blob:6e"), z };
        QTest::newRow("delete") << (QStringLiteral("A") + Nul + Nul) << QStringList { z };
        QTest::newRow("delete of an absent name")
            << (QStringLiteral("B") + Nul + Nul) << QStringList { a, z };
        QTest::newRow("shorter than three") << (QStringLiteral("A") + Nul) << QStringList { a, z };
        QTest::newRow("no NUL") << QStringLiteral("Abcdef") << QStringList { a, z };
        QTest::newRow("empty name")
            << (QString(Nul) + QStringLiteral("src") + Nul + QStringLiteral("d"))
            << QStringList { a, z };
        QTest::newRow("NUL NUL") << (QString(Nul) + Nul) << QStringList { a, z };
        QTest::newRow("no second NUL")
            << (QStringLiteral("A") + Nul + QStringLiteral("source")) << QStringList { a, z };
        QTest::newRow("empty source, data")
            << (QStringLiteral("A") + Nul + Nul + QStringLiteral("d"))
            << QStringList { QStringLiteral("A | text: | blob:64"), z };
        QTest::newRow("source, empty data is an empty blob")
            << (QStringLiteral("NB") + Nul + QStringLiteral("s") + Nul)
            << QStringList { a, QStringLiteral("NB | text:s | blob:"), z };
        QTest::newRow("NULs in data kept") << (QStringLiteral("A") + Nul + QStringLiteral("s") + Nul
            + Nul + Nul + QStringLiteral("x")
            + Nul) << QStringList { QStringLiteral("A | text:s | blob:00007800"), z };
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        QTest::newRow("every byte value")
            << (QStringLiteral("A") + Nul + QStringLiteral("s") + Nul + text(all))
            << QStringList {
                   QStringLiteral("A | text:s | blob:") + QString::fromLatin1(all.toHex()), z
               };
        QTest::newRow("case matters") << (QStringLiteral("a") + Nul + QStringLiteral("lower") + Nul)
                                      << QStringList { a, QStringLiteral("Z | text:zed | blob:"),
                                             QStringLiteral("a | text:lower | blob:") };
    }

    void storeScript()
    {
        QFETCH(QString, recordText);
        QFETCH(QStringList, expected);
        openTable();
        insertRow(QStringLiteral("A"), QStringLiteral("old"), QByteArray("\x01\x02"));
        insertRow(QStringLiteral("Z"), QStringLiteral("zed"), QByteArray(""));
        QVERIFY2(m_table->StoreScript(recordText), qPrintable(m_table->lastError()));
        QCOMPARE(rows(), expected);
        QVERIFY(m_table->lastError().isEmpty());
    }

    void findScript_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("source");
        QTest::newRow("stored") << QStringLiteral("JOINGAME") << true
                                << QStringLiteral("SUB Main\r\n\tx\rEND SUB\n");
        QTest::newRow("Null source") << QStringLiteral("NULLSRC") << true << QString();
        QTest::newRow("absent") << QStringLiteral("MAPSAY") << false << QString();
        QTest::newRow("other case") << QStringLiteral("joingame") << false << QString();
        QTest::newRow("trailing blank") << QStringLiteral("JOINGAME ") << false << QString();
        QTest::newRow("empty name stored") << QString() << true << QStringLiteral("empty");
    }

    void findScript()
    {
        QFETCH(QString, name);
        QFETCH(bool, found);
        QFETCH(QString, source);
        openTable();
        insertRow(QStringLiteral("JOINGAME"), QStringLiteral("SUB Main\r\n\tx\rEND SUB\n"),
            QByteArray("b"));
        insertRow(
            QStringLiteral("NULLSRC"), QVariant(QMetaType(QMetaType::QString)), QByteArray("b"));
        insertRow(QStringLiteral(""), QStringLiteral("empty"), QByteArray());
        const std::optional<ScriptLookup> lookup = m_table->FindScript(name);
        QVERIFY2(lookup, qPrintable(m_table->lastError()));
        QCOMPARE(lookup->found, found);
        QCOMPARE(lookup->source, source);
    }

    void emptyNameNotStored()
    {
        openTable();
        const std::optional<ScriptLookup> lookup = m_table->FindScript(QString());
        QVERIFY(lookup);
        QVERIFY(!lookup->found);
    }

    void oddNamesRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks") << QStringLiteral("  two  blanks ");
        QTest::newRow("quotes") << QStringLiteral("O'Brien \"the\" `x`");
        QTest::newRow("SQL") << QStringLiteral("x'); DROP TABLE Scripts; --");
        QTest::newRow("wildcards") << QStringLiteral("%_*?[a-z]\\");
        QTest::newRow("long") << QString(20000, QLatin1Char('n'));
        QTest::newRow("non-Latin") << QStringLiteral("Ωμέγα 名前 Ж 🎮");
    }

    void oddNamesRoundTrip()
    {
        QFETCH(QString, name);
        openTable();
        const QString source = QStringLiteral("SUB Main(Player AS LONG)\r\nEND SUB");
        QVERIFY2(m_table->StoreScript(name + Nul + source + Nul + QStringLiteral("bin")),
            qPrintable(m_table->lastError()));
        const std::optional<ScriptLookup> lookup = m_table->FindScript(name);
        QVERIFY(lookup);
        QVERIFY(lookup->found);
        QCOMPARE(lookup->source, source);
        QSqlQuery q(checker());
        QVERIFY(q.exec(QStringLiteral("SELECT Name FROM Scripts")) && q.next());
        QCOMPARE(q.value(0).toString(), name);
        QVERIFY(!q.next());
        QVERIFY(m_table->StoreScript(name + Nul + Nul));
        QCOMPARE(rows(), QStringList());
    }

    void openFailures_data()
    {
        QTest::addColumn<QByteArray>("content"); // the file's bytes before the open
        QTest::addColumn<QString>("message");
        QTest::newRow("text file")
            << QByteArray("Name,Source,Data\nJOINGAME,x,y\n")
            << QStringLiteral("The script database \"%1\" is not a database.");
        QByteArray big(8192, 'x');
        big.prepend("SQLite format 2\0", 16);
        QTest::newRow("near-SQLite header")
            << big << QStringLiteral("The script database \"%1\" is not a database.");
        QByteArray damaged(4096, '\xff');
        damaged.replace(0, 16, QByteArray("SQLite format 3\0", 16));
        QTest::newRow("damaged SQLite")
            << damaged
            << QStringLiteral("The script database \"%1\" could not be opened: the file is not a "
                              "database or is damaged.");
    }

    void openFailures()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        {
            QFile f(m_path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QString error;
        QVERIFY(!ScriptTable::open(m_path, &error));
        QCOMPARE(error, message.arg(m_path));
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
            QStringList { QFileInfo(m_path).fileName() });
    }

    void folderIsNoDatabase()
    {
        QVERIFY(QDir().mkpath(m_path));
        QString error;
        QVERIFY(!ScriptTable::open(m_path, &error));
        QCOMPARE(error,
            QStringLiteral("The script database \"%1\" is a folder, not a database.").arg(m_path));
    }

    void tableWithoutTheColumns()
    {
        {
            QSqlQuery q(checker());
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE Scripts (Name TEXT, Body TEXT)")));
        }
        QString error;
        QVERIFY(!ScriptTable::open(m_path, &error));
        QCOMPARE(error,
            QStringLiteral("The database \"%1\" is not a script database: its table "
                           "Scripts has no Source, Data columns.")
                .arg(m_path));
        QSqlQuery q(checker());
        QVERIFY(
            q.exec(QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master")) && q.next());
        QCOMPARE(
            q.value(0).toString(), QStringLiteral("CREATE TABLE Scripts (Name TEXT, Body TEXT)"));
    }

    void noPermission()
    {
        openTable();
        m_table.reset();
        QSqlDatabase::database(QStringLiteral("checker"), false).close();
        // Root passes every permission bit; an immutable file stops it too.
        const bool root = ::geteuid() == 0;
        if (root)
            QVERIFY2(run(QStringLiteral("chattr"), { QStringLiteral("+i"), m_path }),
                "chattr +i is needed to take write permission from root");
        else
            QVERIFY(QFile::setPermissions(m_path, QFile::ReadOwner));
        QString error;
        const bool opened = bool(ScriptTable::open(m_path, &error));
        if (root)
            run(QStringLiteral("chattr"), { QStringLiteral("-i"), m_path });
        else
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(!opened);
        QCOMPARE(error,
            QStringLiteral("The script database \"%1\" cannot be opened: there is no "
                           "permission to read and write it.")
                .arg(m_path));
    }
};

QTEST_GUILESS_MAIN(tst_ScriptTable)
#include "tst_scripttable.moc"

#include "scripttable.h"
#include "testpayload.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

#include <sql.h> // after <windows.h>, which it needs
#include <sqlext.h>

// The Windows build's script table on a real SQLite file, opened directly (QSQLITE) and through
// ODBC (QODBC and the system's driver manager; under Wine that is the host's unixODBC with
// Debian's SQLite ODBC driver, which Wine's odbc32 hands the calls to). A second connection of
// its own, as the game server has, puts rows in and looks at what the tool stored.
namespace {

const QString kOdbcDriver = QStringLiteral("SQLite3");

// Whether the driver manager lists a driver of that name.
bool odbcDriverListed(const QString &name)
{
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return false;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    bool listed = false;
    SQLWCHAR description[256];
    SQLWCHAR attributes[1024];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (!listed
        && SQL_SUCCEEDED(SQLDriversW(env, direction, description, 256, &descriptionLength,
            attributes, 1024, &attributesLength))) {
        listed = QString::fromWCharArray(reinterpret_cast<const wchar_t *>(description)) == name;
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return listed;
}

// The file's path as the ODBC driver takes it. Under Wine the driver is a Unix library, which
// takes a Z:\ or C:\ path literally: it gets the Unix path that Wine maps the file to.
QString odbcPath(const QString &file)
{
    using UnixName = char *(__cdecl *)(const wchar_t *);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto unixName = kernel ? reinterpret_cast<UnixName>(reinterpret_cast<void *>(
                              GetProcAddress(kernel, "wine_get_unix_file_name")))
                                 : nullptr;
    if (!unixName)
        return QDir::toNativeSeparators(file);
    const std::wstring windowsPath = QDir::toNativeSeparators(file).toStdWString();
    char *path = unixName(windowsPath.c_str());
    const QString result = path ? QString::fromUtf8(path) : file;
    HeapFree(GetProcessHeap(), 0, path);
    return result;
}

QByteArray everyByte()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

QString record(const QString &name, const QString &source, const QByteArray &data)
{
    return name + QChar(0) + source + QChar(0) + testpayload::dataText(data);
}

} // namespace

class TestScriptTableWin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void findStoreDelete_data();
    void findStoreDelete();

private:
    // The game server's own connection to the file.
    QSqlDatabase server();
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

void TestScriptTableWin::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("server.db"));
}

void TestScriptTableWin::cleanup()
{
    QSqlDatabase::database(QStringLiteral("server"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("server"));
    m_dir.reset();
}

QSqlDatabase TestScriptTableWin::server()
{
    if (!QSqlDatabase::contains(QStringLiteral("server"))) {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("server"));
        db.setDatabaseName(m_file);
    }
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("server"));
    return db;
}

void TestScriptTableWin::findStoreDelete_data()
{
    QTest::addColumn<bool>("odbc");
    QTest::newRow("SQLite file") << false;
    QTest::newRow("ODBC, SQLite3 driver") << true;
}

void TestScriptTableWin::findStoreDelete()
{
    QFETCH(bool, odbc);

    if (odbc && !odbcDriverListed(kOdbcDriver)) {
        const QByteArray why = "the ODBC driver manager lists no driver " + kOdbcDriver.toUtf8()
            + " (under Wine: unixodbc and libsqliteodbc on the host)";
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL(why.constData());
        QSKIP(why.constData());
    }
    const QString database = odbc
        ? QStringLiteral("odbc:DRIVER={%1};Database=%2").arg(kOdbcDriver, odbcPath(m_file))
        : m_file;
    QString error;
    std::unique_ptr<ScriptTable> table = ScriptTable::open(database, &error);
    QVERIFY2(table, qPrintable(error));
    QVERIFY(QFile::exists(m_file));

    // A script the game server stored is found, with its source.
    {
        QSqlQuery q(server());
        q.prepare(QStringLiteral("INSERT INTO Scripts (Name, Source, Data) VALUES (?, ?, ?)"));
        q.addBindValue(QStringLiteral("JOINGAME"));
        q.addBindValue(QStringLiteral("SUB Main(Player AS LONG)\r\nEND SUB"));
        q.addBindValue(QByteArray("\x01\x00\x02", 3));
        QVERIFY(q.exec());
    }
    std::optional<ScriptLookup> found = table->FindScript(QStringLiteral("JOINGAME"));
    QVERIFY2(found, qPrintable(table->lastError()));
    QVERIFY(found->found);
    QCOMPARE(found->source, QStringLiteral("SUB Main(Player AS LONG)\r\nEND SUB"));
    found = table->FindScript(QStringLiteral("joingame"));
    QVERIFY(found && !found->found); // names compare exactly

    // Stored over it: the source, and every byte value as the compiler wrote it.
    const QString source
        = QString::fromUtf16(u"SUB Main(Player AS LONG)\r\n   PRINT \"\u00E9\u20AC\"\r\nEND SUB");
    QVERIFY2(table->StoreScript(record(QStringLiteral("JOINGAME"), source, everyByte())),
        qPrintable(table->lastError()));
    const std::optional<StoredScript> stored = table->ReadScript(QStringLiteral("JOINGAME"));
    QVERIFY2(stored && stored->found, qPrintable(table->lastError()));
    QCOMPARE(stored->source, std::optional(source.toUtf8()));
    QCOMPARE(stored->data, everyByte());
    {
        QSqlQuery q(server());
        q.prepare(QStringLiteral("SELECT Source, Data, COUNT(*) FROM Scripts WHERE Name = ?"));
        q.addBindValue(QStringLiteral("JOINGAME"));
        QVERIFY(q.exec() && q.next());
        QCOMPARE(q.value(0).toString(), source);
        QCOMPARE(q.value(1).toByteArray(), everyByte());
        QCOMPARE(q.value(2).toInt(), 1);
    }

    // An empty source and no bytes delete it.
    QVERIFY2(table->StoreScript(record(QStringLiteral("JOINGAME"), QString(), QByteArray())),
        qPrintable(table->lastError()));
    found = table->FindScript(QStringLiteral("JOINGAME"));
    QVERIFY(found && !found->found);
    QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM Scripts"), server());
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestScriptTableWin)
#include "tst_scripttable_win.moc"

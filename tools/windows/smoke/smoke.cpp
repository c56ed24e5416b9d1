// A widget on Qt's platform plugin, and a BLOB of all 256 byte values written and read back through
// the SQLite driver and, where an ODBC driver is reachable, through the ODBC driver: the parts of
// Qt the editor's Windows build stands on.
#include <QtSql>
#include <QtTest>
#include <QtWidgets>

#ifdef Q_OS_WIN
#include <windows.h>

#include <sql.h> // after <windows.h>, which it needs
#include <sqlext.h>
#endif

namespace {

// Whether the ODBC driver manager lists a driver of this name (under Wine: the host's unixODBC
// drivers, which Wine's odbc32 hands on).
bool odbcDriverListed(const QString &name)
{
    // Stays false off Windows, where nothing is enumerated, so the ODBC row is then skipped.
    bool listed = false;
#ifdef Q_OS_WIN
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return false;
    // The driver manager needs the ODBC version declared on the environment before it will
    // enumerate drivers.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLWCHAR description[256];
    SQLWCHAR attributes[1024];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // The first call asks for the first driver and later ones for the next. The end of the list is
    // SQL_NO_DATA, which SQL_SUCCEEDED rejects, so the loop ends there or at a match, and both
    // ways reach the free below.
    while (!listed
        && SQL_SUCCEEDED(SQLDriversW(env, direction, description, std::size(description),
            &descriptionLength, attributes, std::size(attributes), &attributesLength))) {
        listed = QString::fromWCharArray(description) == name;
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
#else
    Q_UNUSED(name);
#endif
    return listed;
}

QString odbcDatabasePath(const QString &path)
{
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and the Windows one does not.
    const bool wine = ntdll && GetProcAddress(ntdll, "wine_get_version");
    if (wine && path.startsWith(QLatin1String("Z:/"), Qt::CaseInsensitive))
        return path.mid(2);
#endif
    return QDir::toNativeSeparators(path);
}

// Byte i holds the value i, so a driver that stops at the zero byte or converts the data as text
// changes the result.
QByteArray allByteValues()
{
    QByteArray bytes(256, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i);
    return bytes;
}

} // namespace

class WindowsSmoke : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void widgetShows();
    void blobRoundTrip_data();
    void blobRoundTrip();

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir dir_ { QDir::currentPath() + QLatin1String("/windows-smoke-XXXXXX") };
};

void WindowsSmoke::initTestCase()
{
    // A failure here keeps the other tests from running.
    QVERIFY2(dir_.isValid(), qPrintable(dir_.errorString()));
    qInfo().noquote() << "Qt" << qVersion() << "platform" << QGuiApplication::platformName()
                      << "plugins" << QLibraryInfo::path(QLibraryInfo::PluginsPath) << "SQL drivers"
                      << QSqlDatabase::drivers().join(QLatin1Char(' '));
}

void WindowsSmoke::widgetShows()
{
    QWidget widget;
    widget.resize(160, 90);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QCOMPARE(widget.size(), QSize(160, 90));
    QVERIFY(widget.winId() != 0);
}

// Both rows use the same database file; their tags keep their records apart.
void WindowsSmoke::blobRoundTrip_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("databaseName");
    const QString file = dir_.filePath(QStringLiteral("smoke.db"));
    QTest::newRow("sqlite") << QStringLiteral("QSQLITE") << file;
    QTest::newRow("odbc") << QStringLiteral(
        "QODBC") << QStringLiteral("DRIVER={SQLite3};Database=%1").arg(odbcDatabasePath(file));
}

void WindowsSmoke::blobRoundTrip()
{
    QFETCH(QString, driver);
    QFETCH(QString, databaseName);
    QVERIFY2(
        QSqlDatabase::isDriverAvailable(driver), qPrintable(driver + QLatin1String(" not loaded")));
    // Serves as both connection name and primary key.
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    {
        // The enclosing block destroys db and query before removeDatabase, which needs the
        // connection to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, tag);
        db.setDatabaseName(databaseName);
        // A missing Qt plugin has already failed above; a missing system driver only skips.
        if (driver == QLatin1String("QODBC") && !odbcDriverListed(QStringLiteral("SQLite3")))
            QSKIP("no ODBC driver named SQLite3 is installed");
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        // The table may already exist from the other row.
        QVERIFY2(query.exec(QStringLiteral(
                     "CREATE TABLE IF NOT EXISTS Blobs (Name TEXT PRIMARY KEY, Data BLOB)")),
            qPrintable(query.lastError().text()));
        QVERIFY(query.prepare(QStringLiteral("INSERT INTO Blobs (Name, Data) VALUES (?, ?)")));
        query.addBindValue(tag);
        query.addBindValue(allByteValues());
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        QVERIFY(query.prepare(QStringLiteral("SELECT Data FROM Blobs WHERE Name = ?")));
        query.addBindValue(tag);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toByteArray(), allByteValues());
    }
    QSqlDatabase::removeDatabase(tag);
}

// Creates a QApplication, which QWidget requires.
QTEST_MAIN(WindowsSmoke)
#include "smoke.moc"

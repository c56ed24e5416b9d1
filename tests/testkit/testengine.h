#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// One database engine the script table runs on, as the tests reach it: SQLite files,
// a PostgreSQL server (TERVALE_TEST_PG_URL) and SQLite files through unixODBC.
class TestEngine
{
public:
    enum Kind { SQLite, PostgreSQL, ODBC };

    static QStringList names() { return { "sqlite", "postgresql", "odbc" }; }
    explicit TestEngine(const QString &name);
    ~TestEngine();
    TestEngine(const TestEngine &) = delete;
    TestEngine &operator=(const TestEngine &) = delete;

    Kind kind() const { return m_kind; }
    // Empty when the engine can be used; else why not. Under CI=true a test must fail then.
    QString unavailable() const { return m_unavailable; }

    // An empty place for a script table (a fresh file `fileName` in `dir`, or a PostgreSQL
    // database without the table); gives the database value that ScriptTable::open takes.
    QString prepare(const QString &dir, const QString &fileName = QStringLiteral("scripts.db"));
    // The SQLite file behind the database (SQLite and ODBC), else empty.
    QString file() const { return m_file; }
    // A second connection of its own to the same database, as the game server has; opened on
    // first use (a SQLite file is created then, if the tool has not made it yet).
    QSqlDatabase checker();
    void closeChecker();

private:
    Kind m_kind;
    QString m_unavailable;
    QString m_file;
    QString m_pgUrl;
    QString m_connection;
};

// Fails (under CI=true) or skips the current test when the engine cannot be reached.
#define REQUIRE_ENGINE(engine)                                                                     \
    do {                                                                                           \
        if (!(engine).unavailable().isEmpty()) {                                                   \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                               \
                QFAIL(qPrintable((engine).unavailable()));                                         \
            QSKIP(qPrintable((engine).unavailable()));                                             \
        }                                                                                          \
    } while (false)

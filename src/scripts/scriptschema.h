#pragma once

#include "databaseaddress.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

class QSqlDatabase;

// The script table's schema on each engine: what the tool creates where the database has no
// table Scripts, and what it asks of a table that is there.

// The SQL dialect of the database behind the connection (through ODBC: the driver's engine).
enum class Dialect { SQLite, PostgreSQL, SqlServer, MySql, Access };

// Through ODBC the engine is told by the driver: its DBMS name (SQL_DBMS_NAME) and the name of
// its library (SQL_DRIVER_NAME), and failing those the DRIVER={...} of the connection string.
// An engine not known is given SQLite's plain SQL.
Dialect dialectOf(Engine engine, const QString &dbmsName = {}, const QString &driverName = {},
    const QString &connectionString = {});

// The CREATE TABLE and CREATE UNIQUE INDEX statements, in that order.
QStringList createStatements(Dialect dialect);

// The binary type the tool gives Data in that dialect (BLOB, BYTEA, ...).
QString binaryDataType(Dialect dialect);

// The name of the script table among the database's tables ("Scripts", compared without
// regard to case), or empty.
QString findScriptTable(const QStringList &tables);

// One column of an existing table, as the engine describes it.
struct ColumnType
{
    // What a column holds, as far as the tool cares. Untyped: a SQLite column without a
    // declared type, which keeps every value as it is given.
    enum Kind { Text, FixedText, Binary, Numeric, Untyped, Other };

    QString name;
    QString type; // as the engine names it
    Kind kind = Other;
};

// The columns of the existing table `table` (its name as the database gives it), as the engine
// describes them; empty when they cannot be read.
QList<ColumnType> columnsOf(const QSqlDatabase &db, Dialect dialect, const QString &table);
// SQLite hides the rowid of a table WITHOUT ROWID, and a column of that name takes its place:
// whether `table`, with these columns, has no rowid that names its records.
bool rowIdHidden(const QSqlDatabase &db, const QString &table, const QList<ColumnType> &columns);

// A SQLite column by its declared type, after SQLite's rules of type affinity.
ColumnType::Kind sqliteKind(const QString &declaredType);
// A PostgreSQL column by its information_schema data_type.
ColumnType::Kind postgresqlKind(const QString &dataType);
// A column through ODBC, by the type Qt gives its values and its SQL data type code.
ColumnType::Kind odbcKind(QMetaType::Type type, int sqlType);
QString odbcTypeName(int sqlType);

// Empty when an existing table can be used as the script table; else what is wrong with it,
// as the end of "The database "..." is not a script database: ...".
QString tableProblem(Dialect dialect, const QList<ColumnType> &columns);

// Whether the table's Data column keeps bytes only as the engine's text, so that each store
// reads its bytes back to see that they were kept (see docs/database.md).
bool dataIsText(Dialect dialect, const QList<ColumnType> &columns);

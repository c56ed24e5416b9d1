#pragma once

#include "databaseaddress.h"

#include <QSqlDriver>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

// The script table's schema on each engine: what the tool creates where the database has no
// table Scripts, and what it asks of a table that is there.

// The SQL dialect of the database behind the connection (through ODBC: the driver's engine).
enum class Dialect { SQLite, PostgreSQL, SqlServer, MySql };

Dialect dialectOf(Engine engine, QSqlDriver::DbmsType odbcDbms);

// The CREATE TABLE and CREATE UNIQUE INDEX statements, in that order.
QStringList createStatements(Dialect dialect);

// The name of the script table among the database's tables ("Scripts", compared without
// regard to case), or empty.
QString findScriptTable(const QStringList &tables);

// Empty when an existing table can be used as the script table; else what is wrong with it,
// as the end of "The database "..." is not a script database: ...".
QString tableProblem(const QSqlRecord &columns);

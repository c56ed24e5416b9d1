#pragma once

#include <QSqlDatabase>
#include <QString>

// What Qt's drivers do not pass on, asked of the client libraries they have loaded already,
// through the driver's native handle.

// What an open ODBC connection says of itself: the engine's name (SQL_DBMS_NAME, e.g.
// "ACCESS", "Microsoft SQL Server", "SQLite") and the driver's library (SQL_DRIVER_NAME, e.g.
// "ACEODBC.DLL"). Empty where the driver manager cannot be asked.
struct OdbcNames
{
    QString dbms;
    QString driver;
};
OdbcNames odbcNames(const QSqlDatabase &db);

// The socket of an open PostgreSQL connection (libpq's PQsocket), or -1.
int postgresqlSocket(const QSqlDatabase &db);

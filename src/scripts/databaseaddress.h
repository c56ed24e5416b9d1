#pragma once

#include <QString>

#include <optional>

// The engines the script table runs on.
enum class Engine { SQLite, PostgreSQL, ODBC };

// The database as the user named it, taken apart: which engine and how it is reached.
struct DatabaseAddress
{
    Engine engine = Engine::SQLite;
    // The database as messages name it: an absolute file path, or the address without secrets.
    QString label;
    QString file; // SQLite: the absolute path
    QString host, user, dbName; // PostgreSQL
    int port = 5432;
    QString odbc; // ODBC: the connection string or DSN, as given
};

// Reads a --database value: a SQLite file path (relative to the working directory), a
// postgresql:// (or postgres://) URL, or odbc: followed by a connection string or DSN.
// std::nullopt with *error set when the value is refused; nothing is opened or created.
std::optional<DatabaseAddress> parseDatabaseAddress(const QString &database, QString *error);

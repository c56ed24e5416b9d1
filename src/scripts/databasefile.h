#pragma once

#include <QString>

// A SQLite database file, judged before SQLite is let near it, so that nothing is ever
// written into a file that is not a database, and a file or folder that cannot be used is
// told in plain words instead of as SQLite's error.
struct DatabaseFileCheck
{
    bool usable = false;
    bool create = false; // missing or empty: the tool makes the database
    QString error; // when not usable: "The script database "..." ..."
};

// `path` is absolute; `label` is how messages name it.
DatabaseFileCheck checkDatabaseFile(const QString &path, const QString &label);

// Whether the first bytes of a file are SQLite's header ("SQLite format 3" and a NUL).
bool isSqliteHeader(const QByteArray &firstBytes);

#pragma once

#include <QString>

// A SQLite database file, judged before SQLite is let near it, so that nothing is ever
// written into a file that is not a database, and a file or folder that cannot be used is
// told in plain words instead of as SQLite's error.
struct DatabaseFileCheck
{
    bool usable = false;
    bool create = false; // missing or empty: the tool makes the database
    bool readOnly = false; // for reading only, and the file or its folder takes no writes
    // ... and a WAL database whose folder takes no files (SQLite could not make its WAL index
    // there) with no WAL file beside it: read as it stands
    bool immutable = false;
    QString error; // when not usable: "The script database "..." ..."
};

// `path` is absolute; `label` is how messages name it. `forReading`: a command that only
// reads, which never makes a database (a missing or empty file is refused) and opens a file it
// may not write read-only.
DatabaseFileCheck checkDatabaseFile(const QString &path, const QString &label, bool forReading);

// Whether the first bytes of a file are SQLite's header ("SQLite format 3" and a NUL).
bool isSqliteHeader(const QByteArray &firstBytes);

#pragma once

// How long the script table waits for the database. The defaults are the tool's own (see
// docs/database.md); tests shorten them so that they need not wait as long.
struct ScriptTimeouts
{
    // A database, table or row that another program (the game server) holds locked:
    // SQLite's busy time-out, PostgreSQL's lock_timeout.
    int busyMs = 5000;
    // PostgreSQL: how long one statement may take (statement_timeout), how long the tool
    // waits for a server that does not answer at all (a frozen server or a lost network),
    // and how long it tries to connect (connect_timeout, in whole seconds, at least 2).
    int answerMs = 30000;
};

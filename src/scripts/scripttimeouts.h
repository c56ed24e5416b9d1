#pragma once

// How long the script table waits for the database. The defaults are the tool's own; tests
// shorten them so that they need not wait as long.
struct ScriptTimeouts
{
    // A database, table or row that another program (the game server) holds locked:
    // SQLite's busy time-out, PostgreSQL's lock_timeout.
    int busyMs = 5000;
};

#pragma once

#include <libpq-fe.h>

#include <string>
#include <string_view>

// The throw-away PostgreSQL database as the floors reach it: libpq, beside the tool's own
// connection.
namespace pgdb {

class Connection
{
public:
    explicit Connection(const std::string &url);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    PGconn *handle() const { return m_conn; }
    // A statement without parameters; the bench stops when it fails.
    void exec(const char *sql);
    // The server's version, as it names it.
    std::string serverVersion() const;

private:
    PGconn *m_conn = nullptr;
};

// Checks a result: the bench stops with the server's message when it is not `expected`.
void check(PGresult *result, ExecStatusType expected, const char *doing);

// COPY text format: the characters that need a backslash get one.
void appendCopyText(std::string &out, std::string_view text);

} // namespace pgdb

/*
 * Keeps one libpq connection for the life of its object, reports failures through fixture::fail,
 * and escapes values for COPY's text format.
 */
#include "pgdb.h"

#include "fixture.h"

namespace pgdb {

Connection::Connection(const std::string &url)
    : m_conn(PQconnectdb(url.c_str()))
{
    if (PQstatus(m_conn) != CONNECTION_OK)
        fixture::fail("cannot reach PostgreSQL: " + std::string(PQerrorMessage(m_conn)));
    // As the tool's driver does: texts travel as UTF-8. The server's notices are no result.
    PQsetClientEncoding(m_conn, "UTF8");
    PQsetNoticeProcessor(
        m_conn, [](void *, const char *) {}, nullptr);
}

Connection::~Connection()
{
    PQfinish(m_conn);
}

void Connection::exec(const char *sql)
{
    PGresult *result = PQexec(m_conn, sql);
    const ExecStatusType status = PQresultStatus(result);
    // Statements with and without rows both pass. Any other status cannot equal PGRES_COMMAND_OK,
    // so check is sure to report it.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        check(result, PGRES_COMMAND_OK, sql);
    PQclear(result);
}

std::string Connection::serverVersion() const
{
    // The string belongs to the connection, so it is copied; libpq gives null for a parameter it
    // does not know.
    const char *v = PQparameterStatus(m_conn, "server_version");
    return v ? v : "?";
}

void check(PGresult *result, ExecStatusType expected, const char *doing)
{
    if (PQresultStatus(result) != expected)
        fixture::fail(std::string("PostgreSQL: ") + doing + ": " + PQresultErrorMessage(result));
}

// Escapes one value; separators are the caller's part. A raw tab would end the column and a raw
// newline the row: a, tab, b becomes four characters, a\tb.
void appendCopyText(std::string &out, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
}

} // namespace pgdb

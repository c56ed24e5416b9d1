#include "driverhandles.h"

#include <QLibrary>
#include <QSqlDriver>
#include <QVariant>

namespace {

// SQLGetInfo of the ODBC interface, from the driver manager that Qt's ODBC driver has loaded
// already (Qt does not pass these two answers on). The info types are the interface's own.
#if defined(_WIN32) && !defined(_WIN64)
#define TERVALE_ODBC_API __stdcall
#else
#define TERVALE_ODBC_API
#endif
using GetInfo = short(TERVALE_ODBC_API *)(
    void *connection, unsigned short infoType, void *value, short bufferLength, short *length);
constexpr unsigned short DriverName = 6;
constexpr unsigned short DbmsName = 17;

GetInfo getInfo()
{
#if defined(_WIN32)
    static const auto function
        = reinterpret_cast<GetInfo>(QLibrary::resolve(QStringLiteral("odbc32"), "SQLGetInfo"));
#else
    static const auto function
        = reinterpret_cast<GetInfo>(QLibrary::resolve(QStringLiteral("odbc"), 2, "SQLGetInfo"));
#endif
    return function;
}

QString ask(GetInfo function, void *connection, unsigned short infoType)
{
    char value[256] = {};
    short length = 0;
    const short rc = function(connection, infoType, value, short(sizeof value - 1), &length);
    if (rc != 0 && rc != 1) // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO
        return {};
    return QString::fromLatin1(value).trimmed();
}

} // namespace

OdbcNames odbcNames(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    const GetInfo function = getInfo();
    // The handle is the connection's SQLHANDLE (a void *).
    if (!function || !handle.isValid() || db.driverName() != QLatin1String("QODBC"))
        return {};
    void *connection = *static_cast<void *const *>(handle.constData());
    if (!connection)
        return {};
    return { ask(function, connection, DbmsName), ask(function, connection, DriverName) };
}

int postgresqlSocket(const QSqlDatabase &db)
{
    using Socket = int (*)(const void *connection);
#if defined(_WIN32)
    static const auto socketOf
        = reinterpret_cast<Socket>(QLibrary::resolve(QStringLiteral("libpq"), "PQsocket"));
#else
    static const auto socketOf
        = reinterpret_cast<Socket>(QLibrary::resolve(QStringLiteral("pq"), 5, "PQsocket"));
#endif
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The handle is the connection's PGconn *.
    if (!socketOf || !handle.isValid() || db.driverName() != QLatin1String("QPSQL"))
        return -1;
    const void *connection = *static_cast<void *const *>(handle.constData());
    return connection ? socketOf(connection) : -1;
}

// The --database value: a file path, a postgresql:// address or odbc: with a connection string.
#include "databaseaddress.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString database
        = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<DatabaseAddress> address = parseDatabaseAddress(database, &error);
    if (!address) {
        if (error.isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    if (address->label.isEmpty())
        std::abort();
    switch (address->engine) {
    case Engine::SQLite:
        if (address->file.isEmpty())
            std::abort();
        break;
    case Engine::PostgreSQL:
        // Messages name the server, never a password: one is refused before this.
        if (address->host.isEmpty() || address->dbName.isEmpty() || address->port < 0
            || address->port > 65535)
            std::abort();
        break;
    case Engine::ODBC:
        if (address->odbc.trimmed().isEmpty())
            std::abort();
        break;
    }
    return 0;
}

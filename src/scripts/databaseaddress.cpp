/*
 * Turns the text a user gives for a database into the parts needed to connect, or refuses it with
 * a message fit to show. The entry point tries the known prefixes first and hands the whole text
 * to the reader for that engine; what carries no scheme is taken as a SQLite path. Each reader
 * fills a fresh address and returns it only after its checks have passed. A refusal writes the
 * error text, so the caller must pass a valid pointer; a success leaves that text untouched.
 */
#include "databaseaddress.h"

#include "failuretext.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

std::optional<DatabaseAddress> postgresql(const QString &database, QString *error)
{
    DatabaseAddress address;
    address.engine = Engine::PostgreSQL;
    const QUrl url(database, QUrl::StrictMode);
    // A text that does not parse cannot have its password cut out reliably, so messages then show
    // a fixed placeholder instead of the input.
    const QString shown = url.isValid()
        ? url.toDisplayString(QUrl::RemovePassword | QUrl::RemoveQuery | QUrl::RemoveFragment)
        : QStringLiteral("postgresql://...");
    // The path keeps its leading slash, so a size below 2 means that no database name was given. A
    // second slash, as in "/game/extra", is refused too, because the path must be one name.
    if (!url.isValid() || url.host().isEmpty() || url.path().size() < 2
        || url.path().indexOf(QLatin1Char('/'), 1) >= 0 || url.hasQuery() || url.hasFragment()) {
        *error = QStringLiteral("The database address %1 is not of the form "
                                "postgresql://user@host:port/dbname.")
                     .arg(quoted(shown));
        return std::nullopt;
    }
    // QUrl takes "user:pass:word@" apart at the first colon only.
    if (!url.password().isEmpty()
        || (database.contains(QLatin1Char('@'))
            && database.section(QLatin1Char('@'), 0, 0).count(QLatin1Char(':')) > 1)) {
        *error = QStringLiteral("The database address %1 carries a password. Passwords are not "
                                "taken on the command line: leave it out and give it through "
                                "PGPASSWORD, the password file ~/.pgpass, or the prompt.")
                     .arg(quoted(shown));
        return std::nullopt;
    }
    address.host = url.host();
    address.port = url.port(5432);
    address.user = url.userName();
    // Drops the leading slash: "/game" becomes "game".
    address.dbName = url.path().mid(1);
    address.label = shown;
    return address;
}

std::optional<DatabaseAddress> odbc(const QString &database, QString *error)
{
    DatabaseAddress address;
    address.engine = Engine::ODBC;
    // Cuts off the five characters of "odbc:", which the caller has already matched in either
    // case.
    address.odbc = database.mid(5);
    address.label = database;
    if (address.odbc.trimmed().isEmpty()) {
        *error = QStringLiteral("The database %1 names no ODBC data source or connection string "
                                "after \"odbc:\".")
                     .arg(quoted(database));
        return std::nullopt;
    }
    // A connection string is part of the command line; a password there would be shown in
    // every process listing.
    for (const QString &part : address.odbc.split(QLatin1Char(';'))) {
        // Trimming and upper-casing let " Pwd = x" match as "PWD". The test for "=" is needed
        // because a part without one is returned whole as its key, so a data source that is itself
        // named "password" would be refused.
        const QString key = part.section(QLatin1Char('='), 0, 0).trimmed().toUpper();
        if (part.contains(QLatin1Char('='))
            && (key == QLatin1String("PWD") || key == QLatin1String("PASSWORD"))) {
            *error = QStringLiteral("The ODBC connection string carries a password. Passwords "
                                    "are not taken on the command line: keep it in the data "
                                    "source's settings, or leave it out to be asked for it.");
            return std::nullopt;
        }
    }
    return address;
}

} // namespace

std::optional<DatabaseAddress> parseDatabaseAddress(const QString &database, QString *error)
{
    if (database.trimmed().isEmpty()) {
        *error = QStringLiteral("The database address is empty: give a SQLite file path, a "
                                "postgresql://user@host:port/dbname address, or odbc: followed by "
                                "an ODBC connection string or DSN.");
        return std::nullopt;
    }
    if (database.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || database.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return postgresql(database, error);
    if (database.startsWith(QLatin1String("odbc:"), Qt::CaseInsensitive))
        return odbc(database, error);
    // Any other "word://" names an engine the tool does not know; taken as a file path it
    // would make a file of that name. One letter before "://" is a Windows drive.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+)://"));
    const QRegularExpressionMatch match = scheme.match(database);
    if (match.hasMatch()) {
        const QString shown = match.captured(0)
            + (database.size() > match.capturedLength(0) ? QStringLiteral("...") : QString());
        *error = QStringLiteral("The database address %1 is an unknown kind of database address: "
                                "the kinds known are a SQLite file path, "
                                "postgresql://user@host:port/dbname (also postgres://) and odbc: "
                                "followed by an ODBC connection string or DSN.")
                     .arg(quoted(shown));
        return std::nullopt;
    }
    // The engine stays at its default, SQLite. The path is made absolute here, so a later change
    // of the working directory does not alter which file is meant.
    DatabaseAddress address;
    address.file = QFileInfo(database).absoluteFilePath();
    address.label = QDir::toNativeSeparators(address.file);
    return address;
}

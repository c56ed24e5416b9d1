/*
 * Turns an engine's error into words for the user and wraps them in sentences that name the
 * database. A failure is first matched against the codes of its engine; when none fits, the helper
 * returns an empty string and the engine's own text is tidied and used instead. Reasons carry no
 * final full stop, because the sentence builder adds it. The password test serves callers and also
 * the PostgreSQL matching.
 */
#include "failuretext.h"

#include <QRegularExpression>

#include <initializer_list>

namespace {

bool isSqliteCode(const QSqlError &failure, std::initializer_list<int> codes)
{
    // For example, 2067 & 0xff is 19, so an extended code matches the same entry as its primary
    // code. A code that is not a number matches nothing.
    bool ok = false;
    // An extended result code keeps its primary code in the low byte.
    const int code = failure.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return false;
    for (int c : codes)
        if (c == code)
            return true;
    return false;
}

// Of the refusals only the unique index on Name's is a race with another program, which
// stored the name between the tool's seek and its insert; a trigger's or another
// constraint's refusal is the engine's own reason.
const QString StoredMeanwhile = QStringLiteral(
    "another program stored a script of the same name at the same moment; try again");

QString sqliteReason(const QSqlError &failure)
{
    if (isSqliteCode(failure, { 5, 6 }))
        return QStringLiteral("the database is locked by another program");
    if (isSqliteCode(failure, { 8 }))
        return QStringLiteral("the database or its folder is read-only");
    if (isSqliteCode(failure, { 13 }))
        return QStringLiteral("the disk is full");
    if (isSqliteCode(failure, { 10 }))
        return QStringLiteral("the disk could not be read or written (it may be full)");
    if (isSqliteCode(failure, { 11, 26 }))
        return QStringLiteral("the file is not a database or is damaged");
    if (isSqliteCode(failure, { 14 }))
        return QStringLiteral("the file or its folder cannot be opened (check their "
                              "permissions)");
    if (isSqliteCode(failure, { 3, 23 }))
        return QStringLiteral("there is no permission to use it");
    // The code alone does not tell which constraint refused the write, so the message must also
    // name the column. Other refusals fall through to the engine's own text.
    if (isSqliteCode(failure, { 19 })
        && failure.databaseText().contains(
            QLatin1String("UNIQUE constraint failed: Scripts.Name"), Qt::CaseInsensitive))
        return StoredMeanwhile;
    return {};
}

QString postgresqlReason(const QSqlError &failure)
{
    const QString state = failure.nativeErrorCode();
    // Must stay ahead of the connection test: a refused login can also have the type
    // ConnectionError and would then be reported as an unreachable server.
    if (state.startsWith(QLatin1String("28")) || needsPassword(failure))
        return QStringLiteral("the server refused the user name or password");
    if (state.startsWith(QLatin1String("08")) || failure.type() == QSqlError::ConnectionError)
        return QStringLiteral("the database server cannot be reached");
    if (state.startsWith(QLatin1String("57P")))
        return QStringLiteral("the database server is shutting down or restarting");
    if (state == QLatin1String("55P03"))
        return QStringLiteral("the script table is locked by another program");
    if (state == QLatin1String("42501"))
        return QStringLiteral("there is no permission to use the script table");
    if (state.startsWith(QLatin1String("53")))
        return QStringLiteral("the database server is out of disk space or memory");
    // This state covers a clash on any unique key, so the text has to show that the key was the
    // name.
    if (state == QLatin1String("23505")
        && failure.databaseText().contains(QLatin1String("Key (name)="), Qt::CaseInsensitive))
        return StoredMeanwhile;
    return {};
}

} // namespace

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString databaseText(const QString &label, const QString &what)
{
    // Both values go into one arg() call on purpose. With chained calls, a label such as "a%2.db"
    // would have its own "%2" replaced by the second value.
    return QStringLiteral("The script database %1 %2.").arg(quoted(label), what);
}

QString failureText(const QString &label, const QString &doing, const QString &reason)
{
    // With "opened" and "the disk is full", the sentence ends in "could not be opened: the disk is
    // full."
    return databaseText(label, QStringLiteral("could not be %1: %2").arg(doing, reason));
}

QString failureReason(Engine engine, const QSqlError &failure)
{
    // ODBC has no table of codes here, so it goes straight to the engine's text.
    QString text = engine == Engine::SQLite ? sqliteReason(failure)
        : engine == Engine::PostgreSQL      ? postgresqlReason(failure)
                                            : QString();
    if (!text.isEmpty())
        return text;
    // Trimmed before the patterns below run, since they are anchored to the start and the end of
    // the text.
    text = failure.databaseText().trimmed();
    if (engine == Engine::PostgreSQL) {
        // libpq's "ERROR:  ..." lines, to which Qt adds "(<SQLSTATE>)": the words alone.
        static const QRegularExpression severity(QStringLiteral("^(ERROR|FATAL|PANIC):\\s+"));
        static const QRegularExpression state(QStringLiteral("\\s*\\([0-9A-Z]{5}\\)$"));
        // "ERROR:  value too long" followed by a line "(22001)" becomes "value too long";
        // simplified() then folds line breaks that remain inside into single spaces.
        text.remove(severity).remove(state);
        text = text.simplified();
    }
    // The driver's text and then a fixed phrase stand in, so that an engine that gives no text
    // still yields a reason.
    if (text.isEmpty())
        text = failure.driverText().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("the database engine failed");
    // Removes a whole run of full stops, so that "failed..." does not end in four once the
    // sentence is closed.
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

bool needsPassword(const QSqlError &failure)
{
    // Both texts are searched, as the message may stand in either; the space keeps a match from
    // forming across the join.
    const QString text = failure.databaseText() + QLatin1Char(' ') + failure.driverText();
    // A missing password and a wrong one both count. The states are sought in the text, so the
    // test does not depend on nativeErrorCode() being filled.
    return text.contains(QLatin1String("no password supplied"))
        || text.contains(QLatin1String("password authentication failed"))
        || text.contains(QLatin1String("28000")) || text.contains(QLatin1String("28P01"));
}

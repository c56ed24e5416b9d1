// ScriptConnection's script table: found and used as it stands, or made.
#include "scriptconnection.h"

#include "failuretext.h"

#include <QSqlField>
#include <QSqlRecord>
#include <QThread>

// The game server's table is used as it stands, if it can hold the scripts.
bool ScriptConnection::useTable(const QString &table, QString *error)
{
    const QList<ColumnType> columns = columnsOf(table);
    const QString problem = tableProblem(m_dialect, columns);
    if (!problem.isEmpty()) {
        *error = QStringLiteral("The database %1 is not a script database: %2.")
                     .arg(quoted(m_address.label), problem);
        return false;
    }
    m_dataIsText = ::dataIsText(m_dialect, columns);
    m_sql = ScriptSql(m_dialect, rowKeyOf(table, columns), sourceRead());
    return true;
}

bool ScriptConnection::ensureSchema(bool createdFile, QString *error)
{
    QSqlDatabase db = database();
    const QString existing = findScriptTable(db.tables(QSql::Tables));
    if (!existing.isEmpty())
        return useTable(existing, error);

    if (m_forReading) {
        *error = QStringLiteral("The database %1 holds no script table (Scripts); nothing was "
                                "read.")
                     .arg(quoted(m_address.label));
        return false;
    }
    m_sql = ScriptSql(m_dialect, ScriptSql::rowKeyOf(m_dialect), sourceRead());
    QSqlQuery query(db);
    if (createdFile && m_address.engine == Engine::SQLite) {
        // The game server reads while the tool writes: in WAL mode neither blocks the other.
        // Two programs making a new file at once both ask for it, and SQLite refuses one of
        // them at once instead of waiting: that one asks again once the other is through.
        bool set = false;
        for (int attempt = 0; !set && attempt < 50; ++attempt) {
            if (attempt > 0) {
                query.finish();
                QThread::msleep(20);
            }
            set = query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        }
        if (!set) {
            *error = failureText(QStringLiteral("prepared"), query.lastError());
            return false;
        }
        query.finish();
    }
    if (!beginWrite(error))
        return false;
    for (const QString &statement : createStatements(m_dialect)) {
        if (!query.exec(statement)) {
            *error = failureText(QStringLiteral("given its script table"), query.lastError());
            query.finish();
            rollbackWrite();
            // Another program (a second import started at the same moment on a new database)
            // may have made the table between the look above and this creation.
            const QString made = findScriptTable(db.tables(QSql::Tables));
            return !made.isEmpty() && useTable(made, error);
        }
    }
    query.finish();
    return commitWrite(error);
}

QList<ColumnType> ScriptConnection::columnsOf(const QString &table)
{
    QList<ColumnType> columns;
    QSqlQuery q(database());
    if (m_dialect == Dialect::SQLite) {
        // The table's name is the database's own, as tables() gave it.
        if (q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table))) {
            while (q.next()) {
                const QString type = q.value(2).toString();
                columns.append({ q.value(1).toString(), type, sqliteKind(type) });
            }
            return columns;
        }
    } else if (m_dialect == Dialect::PostgreSQL) {
        q.prepare(QStringLiteral("SELECT column_name, data_type FROM information_schema.columns "
                                 "WHERE table_name = ? AND table_schema = current_schema()"));
        q.addBindValue(table);
        if (q.exec()) {
            while (q.next()) {
                const QString type = q.value(1).toString();
                columns.append({ q.value(0).toString(), type, postgresqlKind(type) });
            }
            return columns;
        }
    }
    const QSqlRecord record = database().record(table);
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        columns.append({ field.name(), odbcTypeName(field.typeID()),
            odbcKind(QMetaType::Type(field.metaType().id()), field.typeID()) });
    }
    return columns;
}

// A SQLite source is read as the bytes it keeps, so that text that is not valid there is
// told; through ODBC in hexadecimal, which no driver takes for text.
ScriptSql::SourceRead ScriptConnection::sourceRead() const
{
    if (m_dialect != Dialect::SQLite)
        return ScriptSql::SourceRead::Text;
    return m_address.engine == Engine::SQLite ? ScriptSql::SourceRead::Bytes
                                              : ScriptSql::SourceRead::Hex;
}

// SQLite hides the rowid of a table WITHOUT ROWID, and a column of that name takes its place.
ScriptSql::RowKey ScriptConnection::rowKeyOf(const QString &table, const QList<ColumnType> &columns)
{
    const ScriptSql::RowKey key = ScriptSql::rowKeyOf(m_dialect);
    if (key != ScriptSql::RowKey::RowId)
        return key;
    for (const ColumnType &c : columns)
        if (c.name.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0)
            return ScriptSql::RowKey::None;
    QSqlQuery probe(database());
    return probe.exec(QStringLiteral("SELECT rowid FROM \"%1\" LIMIT 0").arg(table))
        ? key
        : ScriptSql::RowKey::None;
}

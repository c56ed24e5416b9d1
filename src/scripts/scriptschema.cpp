#include "scriptschema.h"

namespace {

const char *const ColumnNames[] = { "Name", "Source", "Data" };

} // namespace

Dialect dialectOf(Engine engine, QSqlDriver::DbmsType odbcDbms)
{
    switch (engine) {
    case Engine::SQLite:
        return Dialect::SQLite;
    case Engine::PostgreSQL:
        return Dialect::PostgreSQL;
    case Engine::ODBC:
        break;
    }
    switch (odbcDbms) {
    case QSqlDriver::PostgreSQL:
        return Dialect::PostgreSQL;
    case QSqlDriver::MSSqlServer:
        return Dialect::SqlServer;
    case QSqlDriver::MySqlServer:
        return Dialect::MySql;
    default:
        return Dialect::SQLite; // SQLite's types are the plainest SQL
    }
}

QStringList createStatements(Dialect dialect)
{
    QString name = QStringLiteral("TEXT"), source = QStringLiteral("TEXT"),
            data = QStringLiteral("BLOB");
    switch (dialect) {
    case Dialect::SQLite:
        break;
    case Dialect::PostgreSQL:
        data = QStringLiteral("BYTEA");
        break;
    case Dialect::SqlServer:
        name = QStringLiteral("NVARCHAR(450)"); // the longest key its index takes
        source = QStringLiteral("NVARCHAR(MAX)");
        data = QStringLiteral("VARBINARY(MAX)");
        break;
    case Dialect::MySql:
        name = QStringLiteral("VARCHAR(255) BINARY");
        source = QStringLiteral("LONGTEXT");
        data = QStringLiteral("LONGBLOB");
        break;
    }
    return { QStringLiteral("CREATE TABLE Scripts (Name %1 NOT NULL, Source %2, Data %3)")
                 .arg(name, source, data),
        QStringLiteral("CREATE UNIQUE INDEX ScriptsByName ON Scripts (Name)") };
}

QString findScriptTable(const QStringList &tables)
{
    for (const QString &table : tables)
        if (table.compare(QLatin1String("Scripts"), Qt::CaseInsensitive) == 0)
            return table;
    return {};
}

QString tableProblem(const QSqlRecord &columns)
{
    QStringList missing;
    for (const char *column : ColumnNames) {
        bool found = false;
        for (int i = 0; i < columns.count() && !found; ++i)
            found = columns.fieldName(i).compare(QLatin1String(column), Qt::CaseInsensitive) == 0;
        if (!found)
            missing << QLatin1String(column);
    }
    if (missing.isEmpty())
        return {};
    return QStringLiteral("its table Scripts has no %1 %2")
        .arg(missing.join(QLatin1String(", ")),
            missing.size() == 1 ? QStringLiteral("column") : QStringLiteral("columns"));
}

/*
 * Works out the SQL dialect behind a connection, supplies the statements for a new script table
 * and judges a table that exists. typesOf() supplies the type names both for creating the table
 * and for the advice in tableProblem(). For an existing table, columnsOf() reads the columns and
 * sorts each into a kind through sqliteKind(), postgresqlKind() or odbcKind(). tableProblem() and
 * dataIsText() then decide from that list and the dialect, without asking the database again.
 */
#include "scriptschema.h"

#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Filled by position in typesOf(); all three members are strings, so a swapped order would still
// compile.
struct Types
{
    QString name, source, data;
};

Types typesOf(Dialect dialect)
{
    // SQLite leaves the switch for the shared return at the end, which also serves a value outside
    // the enum.
    switch (dialect) {
    case Dialect::SQLite:
        break;
    case Dialect::PostgreSQL:
        return { QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("BYTEA") };
    case Dialect::SqlServer:
        // 450 characters: the longest key its index takes
        return { QStringLiteral("NVARCHAR(450)"), QStringLiteral("NVARCHAR(MAX)"),
            QStringLiteral("VARBINARY(MAX)") };
    case Dialect::MySql:
        // MySQL cannot index a LONGTEXT without a prefix length, so Name has a bounded type.
        // BINARY makes its comparisons use a binary collation, so "Main" and "main" are different
        // names to the unique index.
        return { QStringLiteral("VARCHAR(255) BINARY"), QStringLiteral("LONGTEXT"),
            QStringLiteral("LONGBLOB") };
    case Dialect::Access:
        return { QStringLiteral("TEXT(255)"), QStringLiteral("LONGTEXT"),
            QStringLiteral("LONGBINARY") };
    }
    return { QStringLiteral("TEXT"), QStringLiteral("TEXT"), QStringLiteral("BLOB") };
}

// The pointer leads into the given list, so it holds only while that list lives unchanged. Of
// names that differ only in case, the first is found; none gives nullptr.
const ColumnType *column(const QList<ColumnType> &columns, QLatin1StringView name)
{
    for (const ColumnType &c : columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

} // namespace

Dialect dialectOf(Engine engine, const QString &dbmsName, const QString &driverName,
    const QString &connectionString)
{
    // These two engines settle the dialect by themselves; the names matter only for the rest.
    if (engine == Engine::SQLite)
        return Dialect::SQLite;
    if (engine == Engine::PostgreSQL)
        return Dialect::PostgreSQL;
    // True when either name contains one of the words, in any case. The groups below are tried in
    // turn and the first match wins: a driver named "psqlodbcw.so" gives PostgreSQL even with an
    // empty DBMS name.
    auto names = [&](std::initializer_list<const char *> words) {
        for (const char *word : words) {
            const QLatin1StringView w(word);
            if (dbmsName.contains(w, Qt::CaseInsensitive)
                || driverName.contains(w, Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    // Access's drivers call the engine "ACCESS" and are ACEODBC.DLL or odbcjt32.dll.
    if (names({ "ACCESS", "ACEODBC", "odbcjt32" }))
        return Dialect::Access;
    if (names({ "SQL Server", "SQLSRV", "SQLNCLI", "msodbcsql" }))
        return Dialect::SqlServer;
    if (names({ "MySQL", "MariaDB" }))
        return Dialect::MySql;
    if (names({ "PostgreSQL", "psqlodbc" }))
        return Dialect::PostgreSQL;
    if (names({ "SQLite" }))
        return Dialect::SQLite;
    // A driver manager that gave no names: the connection string's DRIVER={...}.
    const qsizetype at = connectionString.indexOf(QLatin1String("DRIVER="), 0, Qt::CaseInsensitive);
    // Also reached when names were given but none was recognised. The 7 skips "DRIVER=", and
    // section() stops at the next semicolon: "Driver={MySQL ODBC Driver};Server=x" passes on
    // "{MySQL ODBC Driver}". The inner call gets no connection string, so the recursion ends
    // there.
    if (at >= 0)
        return dialectOf(
            engine, QString(), connectionString.mid(at + 7).section(QLatin1Char(';'), 0, 0));
    return Dialect::SQLite;
}

QStringList createStatements(Dialect dialect)
{
    // Source and Data may be NULL; NOT NULL and the unique index bind Name alone.
    const Types t = typesOf(dialect);
    return { QStringLiteral("CREATE TABLE Scripts (Name %1 NOT NULL, Source %2, Data %3)")
                 .arg(t.name, t.source, t.data),
        QStringLiteral("CREATE UNIQUE INDEX ScriptsByName ON Scripts (Name)") };
}

QString binaryDataType(Dialect dialect)
{
    return typesOf(dialect).data;
}

// Returns the database's own spelling, which columnsOf() needs: its PostgreSQL query compares the
// table name exactly.
QString findScriptTable(const QStringList &tables)
{
    for (const QString &table : tables)
        if (table.compare(QLatin1String("Scripts"), Qt::CaseInsensitive) == 0)
            return table;
    return {};
}

// Asks SQLite and PostgreSQL for the types in their own words, and falls back on the driver's
// record for other dialects or when that query fails. A query that succeeds without rows returns
// an empty list and does not fall back.
QList<ColumnType> columnsOf(const QSqlDatabase &db, Dialect dialect, const QString &table)
{
    QList<ColumnType> columns;
    QSqlQuery q(db);
    if (dialect == Dialect::SQLite) {
        // The table's name is the database's own, as tables() gave it.
        if (q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table))) {
            // In a row of table_info, field 1 is the column's name and field 2 its declared type.
            while (q.next()) {
                const QString type = q.value(2).toString();
                columns.append({ q.value(1).toString(), type, sqliteKind(type) });
            }
            return columns;
        }
    } else if (dialect == Dialect::PostgreSQL) {
        // Limited to the current schema, so a table of the same name in another schema adds no
        // columns.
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
    const QSqlRecord record = db.record(table);
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        columns.append({ field.name(), odbcTypeName(field.typeID()),
            odbcKind(QMetaType::Type(field.metaType().id()), field.typeID()) });
    }
    return columns;
}

bool rowIdHidden(const QSqlDatabase &db, const QString &table, const QList<ColumnType> &columns)
{
    if (column(columns, QLatin1StringView("rowid")))
        return true;
    // LIMIT 0 reads no record; only whether the statement is accepted counts. A failure for
    // another reason also counts as hidden.
    QSqlQuery probe(db);
    return !probe.exec(QStringLiteral("SELECT rowid FROM \"%1\" LIMIT 0").arg(table));
}

ColumnType::Kind sqliteKind(const QString &declaredType)
{
    // The order of the tests decides: "FLOATING POINT" contains INT and is numeric at the first
    // test, and a type holding both TEXT and BLOB is Text.
    const QString t = declaredType.toUpper();
    if (t.contains(QLatin1String("INT")))
        return ColumnType::Numeric;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB"))
        || t.contains(QLatin1String("TEXT")))
        return ColumnType::Text;
    if (t.contains(QLatin1String("BLOB")))
        return ColumnType::Binary;
    if (t.trimmed().isEmpty())
        return ColumnType::Untyped;
    return ColumnType::Numeric; // REAL, FLOA, DOUB and the rest: numeric affinity
}

ColumnType::Kind postgresqlKind(const QString &dataType)
{
    // information_schema spells types in full and in lower case, so exact comparison is enough; a
    // varchar column appears as "character varying".
    if (dataType == QLatin1String("text") || dataType == QLatin1String("character varying"))
        return ColumnType::Text;
    // character(n) pads with blanks, so it is kept apart from Text, and tableProblem() refuses it
    // for Name and Source.
    if (dataType == QLatin1String("character"))
        return ColumnType::FixedText;
    if (dataType == QLatin1String("bytea"))
        return ColumnType::Binary;
    for (const char *number :
        { "smallint", "integer", "bigint", "numeric", "real", "double precision", "money" })
        if (dataType == QLatin1String(number))
            return ColumnType::Numeric;
    // Types such as uuid or json end here, and tableProblem() accepts them for none of the three
    // columns in the PostgreSQL dialect.
    return ColumnType::Other;
}

// The SQL code is tested before the Qt type because padded and unpadded text both arrive as
// QString; without that, a CHAR(20) column would pass as Text and be accepted for Name.
ColumnType::Kind odbcKind(QMetaType::Type type, int sqlType)
{
    // SQL_CHAR and SQL_WCHAR pad to their length.
    if (sqlType == 1 || sqlType == -8)
        return ColumnType::FixedText;
    switch (type) {
    case QMetaType::QString:
        return ColumnType::Text;
    case QMetaType::QByteArray:
        return ColumnType::Binary;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return ColumnType::Numeric;
    default:
        return ColumnType::Other;
    }
}

// Only gives the type a name for ColumnType::type and the messages built from it; the kind is
// decided by odbcKind(). A code not listed is shown as its number, such as "SQL type -11".
QString odbcTypeName(int sqlType)
{
    // The SQL data type codes of the ODBC interface.
    switch (sqlType) {
    case 1:
        return QStringLiteral("CHAR");
    case 12:
        return QStringLiteral("VARCHAR");
    case -1:
        return QStringLiteral("LONGVARCHAR");
    case -8:
        return QStringLiteral("WCHAR");
    case -9:
        return QStringLiteral("WVARCHAR");
    case -10:
        return QStringLiteral("WLONGVARCHAR");
    case -2:
        return QStringLiteral("BINARY");
    case -3:
        return QStringLiteral("VARBINARY");
    case -4:
        return QStringLiteral("LONGVARBINARY");
    case -7:
        return QStringLiteral("BIT");
    case -6:
        return QStringLiteral("TINYINT");
    case 5:
        return QStringLiteral("SMALLINT");
    case 4:
        return QStringLiteral("INTEGER");
    case -5:
        return QStringLiteral("BIGINT");
    case 2:
        return QStringLiteral("NUMERIC");
    case 3:
        return QStringLiteral("DECIMAL");
    case 6:
        return QStringLiteral("FLOAT");
    case 7:
        return QStringLiteral("REAL");
    case 8:
        return QStringLiteral("DOUBLE");
    default:
        return QStringLiteral("SQL type %1").arg(sqlType);
    }
}

// Missing columns are reported first and end the check, because the code below uses the three
// pointers without a null test. An empty list, as from a table that could not be read, reports all
// three as missing.
QString tableProblem(Dialect dialect, const QList<ColumnType> &columns)
{
    QStringList missing;
    for (const char *name : { "Name", "Source", "Data" })
        if (!column(columns, QLatin1StringView(name)))
            missing << QLatin1String(name);
    // Without Source and Data this reads "its table Scripts has no Source, Data columns".
    if (!missing.isEmpty())
        return QStringLiteral("its table Scripts has no %1 %2")
            .arg(missing.join(QLatin1String(", ")),
                missing.size() == 1 ? QStringLiteral("column") : QStringLiteral("columns"));

    const Types needed = typesOf(dialect);
    const bool sqlite = dialect == Dialect::SQLite;
    const ColumnType *name = column(columns, QLatin1StringView("Name"));
    // Padding or conversion would change the name: numeric affinity in SQLite turns "007" into 7.
    if (name->kind != ColumnType::Text && name->kind != ColumnType::Untyped)
        return QStringLiteral("its column Name is of type %1, which cannot hold the script's "
                              "name; it needs a text type (%2)")
            .arg(name->type, needed.name);
    // SQLite keeps a text as a text in a column of BLOB affinity.
    const ColumnType *source = column(columns, QLatin1StringView("Source"));
    // Numeric is refused on SQLite too, since a source that looks like a number would be
    // converted.
    if (source->kind != ColumnType::Text && source->kind != ColumnType::Untyped
        && !(sqlite && source->kind == ColumnType::Binary))
        return QStringLiteral("its column Source is of type %1, which cannot hold the script's "
                              "source; it needs a text type (%2)")
            .arg(source->type, needed.source);
    // A text column may keep the bytes (each store checks that it did), except PostgreSQL's,
    // which holds no NUL; SQLite keeps bytes as bytes in a column of any affinity.
    const ColumnType *data = column(columns, QLatin1StringView("Data"));
    // A numeric Data column therefore passes on SQLite and fails on MySQL; FixedText passes only
    // on SQLite.
    const bool holdsBytes = data->kind == ColumnType::Binary || data->kind == ColumnType::Untyped
        || sqlite || (data->kind == ColumnType::Text && dialect != Dialect::PostgreSQL);
    if (!holdsBytes)
        return QStringLiteral("its column Data is of type %1, which cannot hold the compiled "
                              "bytes; it needs a binary type (%2)")
            .arg(data->type, needed.data);
    return {};
}

bool dataIsText(Dialect dialect, const QList<ColumnType> &columns)
{
    // No Data column gives false. An Untyped column counts as binary only on SQLite; with another
    // dialect it counts as text.
    const ColumnType *data = column(columns, QLatin1StringView("Data"));
    return data && data->kind != ColumnType::Binary
        && !(dialect == Dialect::SQLite && data->kind == ColumnType::Untyped);
}

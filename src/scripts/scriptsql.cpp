/*
 * Builds the SQL for the table Scripts without running it. The dialect, row key and way of reading
 * Source are set at construction and shape the statements. selectColumns() writes the column list
 * and columns() gives each column's position in the result, so the two must change together.
 * Values are bound by position: those of the assignments first, then the row key if used, then the
 * name.
 */
#include "scriptsql.h"

ScriptSql::ScriptSql(Dialect dialect, RowKey key, SourceRead sourceRead)
    : m_dialect(dialect)
    , m_key(key)
    , m_sourceRead(sourceRead)
{
    // Each text is stored under its enum value, so m_seeks needs a slot for each of the three.
    // Only NameOnly also returns Name here; the scan has no WHERE and needs it to tell records
    // apart.
    for (const Reads reads : { Reads::Source, Reads::NameOnly, Reads::Everything })
        m_seeks[int(reads)]
            = selectColumns(reads, reads == Reads::NameOnly) + QStringLiteral(" WHERE Name = ?");
    m_scan = selectColumns(Reads::Everything, true);
}

ScriptSql::RowKey ScriptSql::rowKeyOf(Dialect dialect)
{
    switch (dialect) {
    case Dialect::SQLite:
        return RowKey::RowId;
    case Dialect::PostgreSQL:
        return RowKey::Ctid;
    default:
        return RowKey::None;
    }
}

ScriptSql::SourceRead ScriptSql::sourceReadOf(Dialect dialect, Engine engine)
{
    if (dialect != Dialect::SQLite)
        return SourceRead::Text;
    return engine == Engine::SQLite ? SourceRead::Bytes : SourceRead::Hex;
}

// Without byKey, or with no key for the dialect, only the name is bound; otherwise the key and
// then the name. Name is checked beside the key because a rowid or ctid can come to stand for
// another record.
QString ScriptSql::whereFound(bool byKey) const
{
    switch (byKey ? m_key : RowKey::None) {
    case RowKey::RowId:
        return QStringLiteral(" WHERE rowid = ? AND Name = ?");
    case RowKey::Ctid:
        return QStringLiteral(" WHERE ctid = CAST(? AS tid) AND Name = ?");
    case RowKey::None:
        break;
    }
    return QStringLiteral(" WHERE Name = ?");
}

ScriptSql::SeekColumns ScriptSql::seekColumns(Reads reads) const
{
    return columns(reads, reads == Reads::NameOnly);
}

ScriptSql::SeekColumns ScriptSql::scanColumns() const
{
    return columns(Reads::Everything, true);
}

ScriptSql::SeekColumns ScriptSql::columns(Reads reads, bool name) const
{
    // With a key, a name, Hex and Everything the positions are key 0, name 1, sourceType 2, source
    // 3, data 4. Columns not read keep their default.
    SeekColumns c;
    int next = 0;
    if (seekReadsKey(reads))
        c.key = next++;
    if (name)
        c.name = next++;
    if (reads != Reads::NameOnly) {
        if (m_sourceRead == SourceRead::Hex)
            c.sourceType = next++;
        c.source = next++;
    }
    if (reads == Reads::Everything)
        c.data = next++;
    return c;
}

bool ScriptSql::seekReadsKey(Reads reads) const
{
    return m_key != RowKey::None && reads != Reads::Source;
}

QString ScriptSql::selectColumns(Reads reads, bool name) const
{
    QStringList columns;
    if (seekReadsKey(reads))
        columns << (m_key == RowKey::RowId ? QStringLiteral("rowid")
                                           : QStringLiteral("CAST(ctid AS TEXT)"));
    if (name)
        columns << QStringLiteral("Name");
    if (reads != Reads::NameOnly) {
        // hex() turns NULL into an empty text, so typeof(Source) is read beside it to tell NULL
        // from an empty source.
        if (m_sourceRead == SourceRead::Bytes)
            columns << QStringLiteral("CAST(Source AS BLOB)"); // NULL stays NULL
        else if (m_sourceRead == SourceRead::Hex)
            columns << QStringLiteral("typeof(Source)") << QStringLiteral("hex(Source)");
        else
            columns << QStringLiteral("Source");
    }
    if (reads == Reads::Everything)
        columns << dataColumn();
    return QStringLiteral("SELECT %1 FROM Scripts").arg(columns.join(QLatin1String(", ")));
}

QString ScriptSql::insert(const QStringList &columns, const QStringList &marks) const
{
    return QStringLiteral("INSERT INTO Scripts (%1) VALUES (%2)")
        .arg(columns.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
}

QString ScriptSql::update(const QStringList &assignments, bool byKey) const
{
    const QString set = assignments.join(QLatin1String(", "));
    // TOP (1) and LIMIT 1 change one record even if several share the name. byKey plays no part in
    // these two dialects.
    if (m_dialect == Dialect::SqlServer)
        return QStringLiteral("UPDATE TOP (1) Scripts SET %1 WHERE Name = ?").arg(set);
    if (m_dialect == Dialect::MySql)
        return QStringLiteral("UPDATE Scripts SET %1 WHERE Name = ? LIMIT 1").arg(set);
    return QStringLiteral("UPDATE Scripts SET %1").arg(set) + whereFound(byKey);
}

QString ScriptSql::remove(bool byKey) const
{
    if (m_dialect == Dialect::SqlServer)
        return QStringLiteral("DELETE TOP (1) FROM Scripts WHERE Name = ?");
    if (m_dialect == Dialect::MySql)
        return QStringLiteral("DELETE FROM Scripts WHERE Name = ? LIMIT 1");
    return QStringLiteral("DELETE FROM Scripts") + whereFound(byKey);
}

QString ScriptSql::dataColumn() const
{
    return readsDataAsHex() ? QStringLiteral("hex(Data)") : QStringLiteral("Data");
}

// After an insert byKey is ignored. With rowid keys the statement has no marks to bind, and it
// must run on the same connection before another insert there; other dialects find the new record
// by its name.
QString ScriptSql::readData(bool afterInsert, bool byKey) const
{
    const QString select = QStringLiteral("SELECT %1 FROM Scripts").arg(dataColumn());
    if (!afterInsert)
        return select + whereFound(byKey);
    if (m_key == RowKey::RowId)
        return select + QStringLiteral(" WHERE rowid = last_insert_rowid()");
    return select + QStringLiteral(" WHERE Name = ?");
}

#pragma once

#include "scriptschema.h"

#include <QString>
#include <QStringList>

// The recordset's statements, per dialect. They hold only the table's fixed names; every
// value is bound (one ? each).
//
// The record a seek found is named again by its row key, so that a change or delete touches
// that one record even in a table without the unique index on Name: SQLite's rowid,
// PostgreSQL's ctid, each with the Name (a key that another program has given to another
// record by then is no match). Without a key: a statement that changes at most one record of
// the name where the dialect has one (SQL Server's TOP (1), MySQL's LIMIT 1), and the count
// of changed records, checked before the commit, everywhere.
class ScriptSql
{
public:
    enum class RowKey { None, RowId, Ctid };
    enum class Reads { Source, NameOnly, Everything };
    // How a seek reads the source: as the engine's text, or (SQLite) as the bytes it keeps,
    // raw or, through a driver that would read them as text, in hexadecimal.
    enum class SourceRead { Text, Bytes, Hex };

    // The columns a seek or the scan gives, from 0; -1 for those it does not read. A source
    // read in hexadecimal comes with its type name (typeof), which tells a Null from an empty
    // text.
    struct SeekColumns
    {
        int key = -1, name = -1, sourceType = -1, source = -1, data = -1;
    };

    ScriptSql(Dialect dialect, RowKey key, SourceRead sourceRead = SourceRead::Text);
    // The key a dialect has where the table does not hide it (SQLite: a table WITHOUT ROWID).
    static RowKey rowKeyOf(Dialect dialect);
    // A SQLite source is read as the bytes it keeps, so that text that is not valid there is
    // told; through ODBC in hexadecimal, which no driver takes for text.
    static SourceRead sourceReadOf(Dialect dialect, Engine engine);

    Dialect dialect() const { return m_dialect; }
    RowKey rowKey() const { return m_key; }
    SourceRead sourceRead() const { return m_sourceRead; }

    // SELECT [key][, Name][, Source][, Data] FROM Scripts WHERE Name = ?. The key is read by
    // a seek before a change or delete (NameOnly) and by one that reads everything; a lookup
    // of the source does without. The name is the one sought: only NameOnly reads it, so that
    // its statement has a column without the key. Each statement is made once, since a
    // lookup is one statement run many times.
    const QString &seek(Reads reads) const { return m_seeks[int(reads)]; }
    bool seekReadsKey(Reads reads) const;
    SeekColumns seekColumns(Reads reads) const;
    // Every record: the columns of seek(Reads::Everything), with the name.
    const QString &scan() const { return m_scan; }
    SeekColumns scanColumns() const;
    // INSERT INTO Scripts (columns) VALUES (marks)
    QString insert(const QStringList &columns, const QStringList &marks) const;
    // UPDATE Scripts SET assignments for the record found: binds the key (when `byKey`), then
    // Name.
    QString update(const QStringList &assignments, bool byKey) const;
    // DELETE of the record found: binds as update().
    QString remove(bool byKey) const;
    // The Data just written, read back inside the store's transaction: after an update, binds
    // as update(); after an insert, binds Name (SQLite: nothing, the row just inserted).
    QString readData(bool afterInsert, bool byKey) const;
    // How Data is read: as the driver gives it, or (SQLite through ODBC, where a driver would
    // read the bytes of a TEXT column as a text) in hexadecimal.
    bool readsDataAsHex() const { return m_sourceRead == SourceRead::Hex; }

private:
    QString selectColumns(Reads reads, bool name) const;
    SeekColumns columns(Reads reads, bool name) const;
    QString whereFound(bool byKey) const;
    QString dataColumn() const;

    Dialect m_dialect;
    RowKey m_key;
    SourceRead m_sourceRead;
    QString m_seeks[3];
    QString m_scan;
};

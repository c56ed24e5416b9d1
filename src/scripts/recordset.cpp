#include "recordset.h"

#include "recordsetvalues.h"
#include "scriptconnection.h"

#include <QSqlQuery>

using namespace recordsetvalues;
using Field = Recordset::Field;

Recordset::Recordset(std::unique_ptr<ScriptConnection> connection)
    : m_connection(std::move(connection))
{
}

Recordset::~Recordset() = default;

bool Recordset::ready()
{
    m_error.clear();
    m_retryable = false;
    m_connection->clearConflict();
    return m_connection->reconnectIfBroken(&m_error);
}

bool Recordset::fail(const QString &doing, const QSqlError &failure)
{
    m_connection->noteFailure(failure);
    return failWith(m_connection->failureText(doing, failure));
}

bool Recordset::failWith(const QString &text)
{
    m_error = text;
    // A failure inside a store or a batch undoes the whole of it.
    if (m_connection->inTransaction())
        m_connection->rollbackWrite();
    return false;
}

void Recordset::cancelUpdate()
{
    m_mode = Mode::None;
    for (QVariant &value : m_buffer)
        value = QVariant();
}

void Recordset::leaveRecord()
{
    m_noMatch = true;
    m_hasCurrent = false;
    m_currentKey = QVariant();
    for (QVariant &value : m_current)
        value = QVariant();
}

// Runs a read, `run(query)` binding and executing it, once more on a new connection when the
// server dropped the old one (a restart): a read is safe to repeat. Not inside a store or a
// batch, which a new connection would not continue, nor after a server that did not answer, which
// would only be waited for again.
template <typename Run> bool Recordset::reading(const QString &sql, Run run)
{
    for (int attempt = 0;; ++attempt) {
        if (!ready())
            return false;
        QSqlError failure;
        QSqlQuery *query = m_connection->prepared(sql, &failure);
        if (query) {
            bool ran = false;
            {
                ScriptConnection::Watch watch(*m_connection);
                ran = run(*query);
            }
            if (ran)
                return true;
            if (!m_error.isEmpty())
                return false; // run() said what was wrong
            failure = query->lastError();
            query->finish();
        }
        m_connection->noteFailure(failure);
        if (attempt == 0 && !m_connection->inTransaction() && !m_connection->timedOut()) {
            bool reopened = false;
            if (!m_connection->reconnectIfBroken(&m_error, &reopened))
                return false; // m_error says the database cannot be reached
            if (reopened)
                continue;
        }
        return fail(QStringLiteral("read"), failure);
    }
}

bool Recordset::Seek(const QString &key, Reads reads)
{
    cancelUpdate();
    leaveRecord();
    return reading(m_connection->sql().seek(reads), [&](QSqlQuery &query) {
        query.bindValue(0, textValue(key));
        if (!query.exec())
            return false;
        const bool read = readCurrent(query, reads);
        // An unfinished SELECT would hold a read transaction open while the editor waits.
        query.finish();
        if (!read)
            leaveRecord();
        // The record found holds exactly the key; the driver may read some characters back
        // otherwise (U+FFFE and U+FFFF as U+FFFD), and a change would then find no record.
        else if (m_hasCurrent)
            m_current[indexOf(Field::Name)] = key;
        return read;
    });
}

bool Recordset::readCurrent(QSqlQuery &query, Reads reads)
{
    if (!query.next())
        return !query.lastError().isValid();
    const ScriptSql::SeekColumns c = m_connection->sql().seekColumns(reads);
    m_hasCurrent = true;
    m_noMatch = false;
    m_sourceAsCodePage = false;
    if (c.key >= 0)
        m_currentKey = query.value(c.key);
    const QString name = query.value(c.name).toString();
    m_current[indexOf(Field::Name)] = name;
    if (c.data >= 0) {
        qsizetype bad = 0;
        const std::optional<QByteArray> data
            = storedData(query.value(c.data), m_connection->sql().readsDataAsHex(), &bad);
        if (!data) {
            failWith(failureText(m_connection->label(), QStringLiteral("read"),
                QStringLiteral("the stored Data of %1 is a text whose character %2 stands for "
                               "no byte")
                    .arg(quoted(name), QString::number(bad))));
            return false;
        }
        m_current[indexOf(Field::Data)] = *data;
    }
    if (c.source < 0)
        return true;
    const QVariant stored = query.value(c.source);
    const ScriptSql::SourceRead sourceRead = m_connection->sql().sourceRead();
    if (sourceRead == ScriptSql::SourceRead::Text) {
        m_current[indexOf(Field::Source)] = stored;
        return true;
    }
    if (stored.isNull()
        || (c.sourceType >= 0 && query.value(c.sourceType).toString() == QLatin1String("null"))) {
        m_current[indexOf(Field::Source)] = QVariant(QMetaType(QMetaType::QString));
        return true;
    }
    QByteArray bytes = stored.toByteArray();
    if (sourceRead == ScriptSql::SourceRead::Hex)
        bytes = QByteArray::fromHex(bytes);
    qsizetype bad = 0;
    std::optional<QString> source = decodeExactly(bytes, m_connection->textEncoding(), &bad);
    // Another tool of the game server may have written the code page's bytes into the text
    // column: read so, every byte is one character and nothing is lost.
    if (!source && m_connection->textEncoding() == TextEncoding::Utf8) {
        source = bytesAsCharacters(bytes);
        m_sourceAsCodePage = true;
    }
    if (!source) {
        failWith(failureText(m_connection->label(), QStringLiteral("read"),
            QStringLiteral("the stored source of %1 is not valid UTF-16 text (at byte offset "
                           "%2); it is not opened, since showing it would change it. The record "
                           "is left as it is")
                .arg(quoted(name), QString::number(bad))));
        return false;
    }
    m_current[indexOf(Field::Source)] = textValue(*source);
    return true;
}

Recordset::FieldValue Recordset::Fields(Field field) const
{
    if (!m_hasCurrent)
        return {};
    const QVariant &value = m_current[indexOf(field)];
    return { field == Field::Source ? asText(value) : value };
}

bool Recordset::ScanAll(
    const std::function<void(const QString &name, const QVariant &source, const QByteArray &data)>
        &visit)
{
    cancelUpdate();
    leaveRecord();
    const bool read = reading(m_connection->sql().scan(), [&](QSqlQuery &query) {
        if (!query.exec())
            return false;
        // Each record read as a seek reads it, so that a listing and an export show a source
        // exactly as the editor would open it.
        for (;;) {
            leaveRecord();
            if (!readCurrent(query, Reads::Everything))
                return false;
            if (!m_hasCurrent)
                break;
            visit(m_current[indexOf(Field::Name)].toString(), Fields(Field::Source).Value,
                m_current[indexOf(Field::Data)].toByteArray());
        }
        query.finish();
        return true;
    });
    leaveRecord();
    return read;
}

bool Recordset::Retryable() const
{
    return m_retryable || m_connection->conflicted();
}

bool Recordset::InBatch() const
{
    return m_connection->inBatch();
}

bool Recordset::ReadsWholeRecordsQuickly() const
{
    return m_connection->engine() != Engine::ODBC;
}

bool Recordset::BeginStore()
{
    return beginTransaction(&ScriptConnection::beginStore);
}

bool Recordset::CommitStore()
{
    m_error.clear();
    return m_connection->commitStore(&m_error);
}

void Recordset::RollbackStore()
{
    m_connection->rollbackStore();
}

bool Recordset::BeginBatch()
{
    return beginTransaction(&ScriptConnection::beginBatch);
}

bool Recordset::beginTransaction(bool (ScriptConnection::*begin)(QString *))
{
    cancelUpdate();
    if (!ready())
        return false;
    if ((*m_connection.*begin)(&m_error))
        return true;
    // Nothing is done yet: after a restart of the server, begun again on a new connection.
    bool reopened = false;
    const QString failure = m_error;
    if (m_connection->timedOut() || !m_connection->reconnectIfBroken(&m_error, &reopened))
        return false;
    if (!reopened) {
        m_error = failure;
        return false;
    }
    m_error.clear();
    return (*m_connection.*begin)(&m_error);
}

bool Recordset::CommitBatch()
{
    m_error.clear();
    return m_connection->commitBatch(&m_error);
}

void Recordset::RollbackBatch()
{
    m_connection->rollbackBatch();
}

// The recordset: its reads (Seek, Fields, ScanAll), its changes (AddNew, Edit, Collect, Update,
// Delete) and the store's and batch's transactions. One class, so one file, though longer than
// 400 lines: the reads and the changes share the current record, the buffer and the handling of
// a failure, which a split would have to open to both halves.
#include "recordset.h"

#include "failuretext.h"
#include "scriptconnection.h"
#include "storedtext.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QStringList>

#include <optional>

using Field = Recordset::Field;

namespace {

const QLatin1StringView FieldNames[]
    = { QLatin1StringView("Name"), QLatin1StringView("Source"), QLatin1StringView("Data") };

int indexOf(Recordset::Field field)
{
    return static_cast<int>(field);
}

// A null QString reaches the engine as NULL; an empty text must stay an empty text.
QString textValue(const QString &text)
{
    return text.isNull() ? QString(QLatin1StringView("")) : text;
}

// An empty source stays an empty text: a null QByteArray would reach the engine as NULL.
QByteArray present(QByteArray bytes)
{
    return bytes.isNull() ? QByteArray("", 0) : bytes;
}

// A text read from the engine as the record carries it: its UTF-8 where it has one.
QVariant asRead(const QString &text)
{
    if (std::optional<QByteArray> utf8 = utf8Exactly(text))
        return *utf8;
    return textValue(text);
}

// Data as the engine gave it: bytes (in hexadecimal from SQLite through ODBC), or a text of one
// character per byte. std::nullopt with *badOffset at a character that has no byte.
std::optional<QByteArray> storedData(const QVariant &value, bool hex, qsizetype *badOffset)
{
    if (hex)
        return QByteArray::fromHex(value.toByteArray());
    if (value.typeId() == QMetaType::QString)
        return charactersAsBytes(value.toString(), badOffset);
    return value.toByteArray();
}

} // namespace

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
    const QString &sql = m_connection->sql().seek(reads);
    const bool read = reading(sql, [&](QSqlQuery &query) {
        query.bindValue(0, textValue(key));
        if (!query.exec())
            return false;
        const bool read = readCurrent(query, m_connection->sql().seekColumns(reads), key);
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
    // The driver keeps the row it read until the statement runs again.
    const auto size = [](const QVariant &value) {
        return value.typeId() == QMetaType::QString   ? value.toString().size()
            : value.typeId() == QMetaType::QByteArray ? value.toByteArray().size()
                                                      : qsizetype(0);
    };
    constexpr qsizetype Large = 1 << 20;
    if (m_hasCurrent
        && size(m_current[indexOf(Field::Source)]) + size(m_current[indexOf(Field::Data)]) > Large)
        m_connection->unprepare(sql);
    return read;
}

bool Recordset::readCurrent(
    QSqlQuery &query, const ScriptSql::SeekColumns &c, const QString &sought)
{
    if (!query.next())
        return !query.lastError().isValid();
    m_hasCurrent = true;
    m_noMatch = false;
    m_sourceAsCodePage = false;
    if (c.key >= 0)
        m_currentKey = query.value(c.key);
    const QString name = c.name >= 0 ? query.value(c.name).toString() : sought;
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
    QVariant &source = m_current[indexOf(Field::Source)];
    const ScriptSql::SourceRead sourceRead = m_connection->sql().sourceRead();
    if (stored.isNull()
        || (c.sourceType >= 0 && query.value(c.sourceType).toString() == QLatin1String("null"))) {
        source = QVariant(); // Null
        return true;
    }
    if (sourceRead == ScriptSql::SourceRead::Text) {
        source = asRead(stored.toString());
        return true;
    }
    QByteArray bytes = stored.toByteArray();
    if (sourceRead == ScriptSql::SourceRead::Hex)
        bytes = QByteArray::fromHex(bytes);
    if (m_connection->textEncoding() == TextEncoding::Utf8) {
        // Another tool of the game server may have written the code page's bytes into the
        // text column: read so, every byte is one character and nothing is lost.
        m_sourceAsCodePage = !bytes.isValidUtf8();
        source = present(m_sourceAsCodePage ? ansiAsUtf8(bytes) : bytes);
        return true;
    }
    qsizetype bad = 0;
    const std::optional<QString> text = decodeExactly(bytes, m_connection->textEncoding(), &bad);
    if (!text) {
        failWith(failureText(m_connection->label(), QStringLiteral("read"),
            QStringLiteral("the stored source of %1 is not valid UTF-16 text (at byte offset "
                           "%2); it is not opened, since showing it would change it. The record "
                           "is left as it is")
                .arg(quoted(name), QString::number(bad))));
        return false;
    }
    source = asRead(*text);
    return true;
}

Recordset::FieldValue Recordset::Fields(Field field) const
{
    if (!m_hasCurrent)
        return {};
    return { m_current[indexOf(field)] };
}

std::optional<QByteArray> Recordset::sourceUtf8(const QVariant &value, bool *exact)
{
    if (exact)
        *exact = true;
    if (value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QByteArray)
        return present(value.toByteArray());
    const QString text = value.toString();
    std::optional<QByteArray> utf8 = utf8Exactly(text);
    if (utf8)
        return utf8;
    if (exact)
        *exact = false;
    return present(text.toUtf8());
}

std::optional<QString> Recordset::sourceText(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QByteArray)
        return textValue(textOfUtf8(value.toByteArray()));
    return textValue(value.toString());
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
            if (!readCurrent(query, m_connection->sql().scanColumns(), QString()))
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

bool Recordset::AddNew()
{
    cancelUpdate();
    m_error.clear();
    m_mode = Mode::Add;
    return true;
}

bool Recordset::Edit()
{
    cancelUpdate();
    m_error.clear();
    if (!m_hasCurrent)
        return failWith(QStringLiteral("The script table has no current record to change."));
    // What the seek read of a source and bytes of megabytes is let go: the change replaces it.
    m_current[indexOf(Field::Source)] = QVariant();
    m_current[indexOf(Field::Data)] = QVariant();
    m_mode = Mode::Edit;
    return true;
}

bool Recordset::Collect(Field field, const QVariant &value)
{
    if (m_mode == Mode::None)
        return failWith(
            QStringLiteral("A field of the script table was set outside AddNew or Edit."));
    QVariant &slot = m_buffer[indexOf(field)];
    slot = QVariant();
    if (field == Field::Data) {
        QByteArray bytes = value.toByteArray();
        if (bytes.isNull())
            bytes = QByteArray("", 0); // no bytes are an empty value, not Null
        slot = m_connection->dataAsCharacters() ? QVariant(bytesAsCharacters(bytes))
                                                : QVariant(bytes);
        return true;
    }
    if (value.isNull()) {
        slot = QVariant(QMetaType(QMetaType::QString)); // Null
        return true;
    }
    if (field == Field::Source && value.typeId() == QMetaType::QByteArray) {
        const QByteArray utf8 = value.toByteArray();
        slot = m_connection->textIsUtf8() && !utf8.isEmpty()
            ? QVariant(utf8)
            : QVariant(textValue(textOfUtf8(utf8)));
        return true;
    }
    slot = textValue(value.toString());
    return true;
}

// The record found, as update() and remove() of ScriptSql bind it: by its key where the
// seek read one, else by Name (and the count of changed records).
bool Recordset::byKey() const
{
    return m_currentKey.isValid();
}

QVariantList Recordset::whereFound() const
{
    QVariantList where;
    if (byKey())
        where << m_currentKey;
    where << textValue(m_current[indexOf(Field::Name)].toString());
    return where;
}

// Runs one statement of a write inside its transaction (begun here unless a store or a batch
// holds one); on failure the transaction is rolled back. `changed`, where given, is set to the
// count of records the statement changed.
bool Recordset::write(const QString &sql, const QVariantList &values, int *changed)
{
    QSqlError failure;
    QSqlQuery *query = m_connection->prepared(sql, &failure);
    if (!query)
        return fail(QStringLiteral("written"), failure);
    if (!m_connection->beginWrite(&m_error))
        return failWith(m_error);
    bool ran = false;
    {
        ScriptConnection::Watch watch(*m_connection);
        for (qsizetype i = 0; i < values.size(); ++i)
            query->bindValue(int(i), values.at(i));
        ran = query->exec();
        if (!ran)
            failure = query->lastError();
        if (changed)
            *changed = query->numRowsAffected();
        query->finish();
    }
    if (!ran) {
        m_connection->rollbackWrite();
        return fail(QStringLiteral("written"), failure);
    }
    return true;
}

// A change or delete touches exactly the record found; anything else is undone.
bool Recordset::checkChanged(int changed)
{
    if (changed == 1)
        return true;
    m_connection->rollbackWrite();
    m_retryable = changed == 0;
    if (changed == 0)
        return failWith(failureText(m_connection->label(), QStringLiteral("written"),
            QStringLiteral("another program changed or removed the script meanwhile; try "
                           "again")));
    return failWith(failureText(m_connection->label(), QStringLiteral("written"),
        QStringLiteral("its table Scripts holds more than one record named %1 (it has no unique "
                       "index on Name), and the tool changes only one; nothing was changed")
            .arg(quoted(m_current[indexOf(Field::Name)].toString()))));
}

// A text column keeps what it is given in its own way (a driver may cut a value at its first
// NUL, an engine convert it): the Data just written is read back inside the store's
// transaction, and a store that did not keep every byte is rolled back.
bool Recordset::dataKept(const QVariant &written, bool added, const QString &name)
{
    qsizetype bad = 0;
    const QByteArray bytes = written.typeId() == QMetaType::QString
        ? charactersAsBytes(written.toString(), &bad).value_or(QByteArray())
        : written.toByteArray();
    QSqlError failure;
    const ScriptSql &sql = m_connection->sql();
    QSqlQuery *query = m_connection->prepared(sql.readData(added, byKey() && !added), &failure);
    std::optional<QByteArray> stored;
    if (query) {
        ScriptConnection::Watch watch(*m_connection);
        const QVariantList where = added
            ? (sql.rowKey() == ScriptSql::RowKey::RowId ? QVariantList() : QVariantList { name })
            : whereFound();
        for (qsizetype i = 0; i < where.size(); ++i)
            query->bindValue(int(i), where.at(i));
        if (query->exec() && query->next())
            stored = storedData(query->value(0), sql.readsDataAsHex(), &bad);
        failure = query->lastError();
        query->finish();
    }
    if (failure.isValid()) {
        m_connection->rollbackWrite();
        return fail(QStringLiteral("written"), failure);
    }
    const QByteArray kept = stored.value_or(QByteArray());
    if (stored && kept == bytes)
        return true;
    qsizetype offset = stored ? std::min(kept.size(), bytes.size()) : bad;
    if (stored) {
        for (qsizetype i = 0; i < offset; ++i) {
            if (kept.at(i) != bytes.at(i)) {
                offset = i;
                break;
            }
        }
    }
    m_connection->rollbackWrite();
    return failWith(failureText(m_connection->label(), QStringLiteral("written"),
        QStringLiteral("its column Data did not keep the compiled bytes (the first byte that did "
                       "not survive is at offset %1 of %2); the table's Data column should be a "
                       "binary column (%3). The record is left as it was")
            .arg(QString::number(offset), QString::number(bytes.size()),
                binaryDataType(m_connection->dialect()))));
}

bool Recordset::Update()
{
    if (m_mode == Mode::None)
        return failWith(QStringLiteral("The script table was updated without AddNew or Edit."));
    const Mode mode = m_mode;
    QVariant values[FieldCount];
    std::copy(std::begin(m_buffer), std::end(m_buffer), std::begin(values));
    // Whatever happens below, the next operation starts clean.
    cancelUpdate();
    if (!ready())
        return false;
    // Connected anew meanwhile, to a database that keeps its text otherwise.
    QVariant &source = values[indexOf(Field::Source)];
    if (source.typeId() == QMetaType::QByteArray && !m_connection->textIsUtf8())
        source = textValue(textOfUtf8(source.toByteArray()));

    // A source bound as UTF-8 bytes is cast, so that it is stored as TEXT all the same.
    QStringList names, marks, assignments;
    QVariantList bound;
    for (int i = 0; i < FieldCount; ++i) {
        if (!values[i].isValid())
            continue;
        const QString mark
            = values[i].typeId() == QMetaType::QByteArray && i != indexOf(Field::Data)
            ? QStringLiteral("CAST(? AS TEXT)")
            : QStringLiteral("?");
        names << FieldNames[i];
        marks << mark;
        assignments << FieldNames[i] + QLatin1String(" = ") + mark;
        bound << values[i];
    }
    if (names.isEmpty())
        return failWith(QStringLiteral("The script table was updated with no field set."));
    const ScriptSql &sql = m_connection->sql();
    int changed = 0;
    if (mode == Mode::Add) {
        if (!write(sql.insert(names, marks), bound, &changed))
            return false;
    } else if (!write(sql.update(assignments, byKey()), bound + whereFound(), &changed)
        || !checkChanged(changed)) {
        return false;
    }
    if (values[indexOf(Field::Data)].isValid() && m_connection->dataIsText()
        && !dataKept(values[indexOf(Field::Data)], mode == Mode::Add,
            values[indexOf(Field::Name)].toString()))
        return false;
    if (!m_connection->commitWrite(&m_error))
        return failWith(m_error);
    if (mode == Mode::Edit) {
        for (int i = indexOf(Field::Source); i < FieldCount; ++i)
            if (values[i].isValid())
                m_current[i] = values[i];
    } else {
        leaveRecord(); // the tool seeks afresh before it changes a record it added
    }
    return true;
}

bool Recordset::Delete()
{
    cancelUpdate();
    m_error.clear();
    if (!m_hasCurrent)
        return failWith(QStringLiteral("The script table has no current record to delete."));
    if (!ready())
        return false;
    int changed = 0;
    if (!write(m_connection->sql().remove(byKey()), whereFound(), &changed))
        return false;
    // A record that another program removed meanwhile is gone either way.
    if (changed > 1 && !checkChanged(changed))
        return false;
    if (!m_connection->commitWrite(&m_error))
        return failWith(m_error);
    leaveRecord();
    return true;
}

bool Recordset::LockName(const QString &name)
{
    if (m_connection->engine() != Engine::PostgreSQL)
        return true;
    // The key: a class of this tool's own and 32 bits of the name's digest. Two names that meet
    // in it only wait for each other.
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256);
    const qint32 key = qint32(quint32(uchar(digest[0])) << 24 | quint32(uchar(digest[1])) << 16
        | quint32(uchar(digest[2])) << 8 | quint32(uchar(digest[3])));
    // A statement of the store's write, inside the transaction that BeginStore began. The
    // class is "TVSE".
    const QVariantList values { qint32(0x54565345), key };
    return write(QStringLiteral("SELECT pg_advisory_xact_lock(?, ?)"), values, nullptr);
}

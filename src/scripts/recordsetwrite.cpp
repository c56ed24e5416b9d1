// The recordset's changes: AddNew, Edit, Collect, Update, Delete.
#include "recordset.h"

#include "recordsetvalues.h"
#include "scriptconnection.h"
#include "storedtext.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QStringList>

using namespace recordsetvalues;
using Field = Recordset::Field;

namespace {

const QLatin1StringView FieldNames[]
    = { QLatin1StringView("Name"), QLatin1StringView("Source"), QLatin1StringView("Data") };

// In a database that keeps its text in UTF-8 a source is bound as those bytes: bound as UTF-16,
// SQLite would take a leading U+FEFF for a byte-order mark and drop it, and convert the whole
// text itself. A text whose UTF-8 the two conversions would write differently (a lone
// surrogate) is bound as a text: null then.
QVariant boundAsUtf8(QStringView text)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return {};
    return bytes;
}

} // namespace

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
    const QString text = value.toString();
    if (field == Field::Source && m_connection->textIsUtf8() && !text.isEmpty())
        slot = boundAsUtf8(text);
    if (!slot.isValid())
        slot = textValue(text);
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

// Runs one statement of a write inside its transaction (begun here unless a batch holds one);
// on failure the transaction is rolled back.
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
        source = asText(source);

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
    QSqlError failure;
    QSqlQuery *query
        = m_connection->prepared(QStringLiteral("SELECT pg_advisory_xact_lock(?, ?)"), &failure);
    if (!query)
        return fail(QStringLiteral("written"), failure);
    bool ran = false;
    {
        ScriptConnection::Watch watch(*m_connection);
        query->bindValue(0, qint32(0x54565345)); // "TVSE"
        query->bindValue(1, key);
        ran = query->exec();
        if (!ran)
            failure = query->lastError();
        query->finish();
    }
    if (!ran) {
        m_connection->rollbackWrite();
        return fail(QStringLiteral("written"), failure);
    }
    return true;
}

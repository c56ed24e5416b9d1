#include "recordset.h"

#include "codepage.h"
#include "scriptconnection.h"

#include <QSqlQuery>
#include <QStringEncoder>
#include <QStringList>

namespace {

using Field = Recordset::Field;

const QLatin1StringView FieldNames[] = { QLatin1StringView("Name"), QLatin1StringView("Source"),
    QLatin1StringView("Data") };

int indexOf(Field field)
{
    return static_cast<int>(field);
}

// A null QString reaches the engine as NULL; an empty text must stay an empty text.
QString textValue(const QString &text)
{
    return text.isNull() ? QString(QLatin1StringView("")) : text;
}

// The compiled script travels as one character per byte; the engine gets the bytes.
QByteArray bytesOf(QStringView text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized); // never null: empty is X''
    const char *end = codepage::writeAnsi(
        std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())),
        bytes.data());
    bytes.truncate(end - bytes.constData());
    return bytes;
}

// A Source held as its UTF-8 (see Collect) read back as a text.
QVariant asText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value;
}

// A source of megabytes bound as UTF-16 costs SQLite more to convert than to store (the
// store benchmark: 1.6 times the floor bound as UTF-8, 2.4 to 2.7 times as UTF-16), so in a
// database that keeps its text in UTF-8 it is bound as those bytes. A text whose UTF-8 the two
// conversions would write differently (a lone surrogate) is bound as a text: null then.
QVariant boundAsUtf8(QStringView text)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return {};
    return bytes;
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
    // A failure inside a batch undoes the whole batch.
    if (m_connection->inBatch())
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
    for (QVariant &value : m_current)
        value = QVariant();
}

QSqlQuery *Recordset::prepared(const QString &sql, const QString &doing)
{
    QSqlError failure;
    QSqlQuery *query = m_connection->prepared(sql, &failure);
    if (!query)
        fail(doing, failure);
    return query;
}

bool Recordset::Seek(const QString &key, Reads reads)
{
    cancelUpdate();
    leaveRecord();
    const QString sql = reads == Reads::NameOnly
        ? QStringLiteral("SELECT Name FROM Scripts WHERE Name = ?")
        : reads == Reads::Everything
        ? QStringLiteral("SELECT Name, Source, Data FROM Scripts WHERE Name = ?")
        : QStringLiteral("SELECT Name, Source FROM Scripts WHERE Name = ?");
    QSqlQuery *query = nullptr;
    for (int attempt = 0;; ++attempt) {
        if (!ready())
            return false;
        query = prepared(sql, QStringLiteral("read"));
        if (!query)
            return false;
        query->bindValue(0, textValue(key));
        if (query->exec())
            break;
        const QSqlError failure = query->lastError();
        // A server restarted since the last operation has dropped the connection; a lookup
        // is safe to repeat on a new one, so a store after a restart goes through. Not inside
        // a batch: a new connection would run the rest of it outside its transaction.
        m_connection->noteFailure(failure);
        if (attempt == 0 && !m_connection->inBatch()) {
            bool reopened = false;
            if (!m_connection->reconnectIfBroken(&m_error, &reopened))
                return false; // m_error says the database cannot be reached
            if (reopened)
                continue;
        }
        return fail(QStringLiteral("read"), failure);
    }
    if (query->next()) {
        m_hasCurrent = true;
        m_noMatch = false;
        m_current[indexOf(Field::Name)] = query->value(0).toString();
        if (reads != Reads::NameOnly)
            m_current[indexOf(Field::Source)] = query->value(1);
        if (reads == Reads::Everything)
            m_current[indexOf(Field::Data)] = query->value(2).toByteArray();
    } else if (query->lastError().isValid()) {
        const QSqlError failure = query->lastError();
        query->finish();
        return fail(QStringLiteral("read"), failure);
    }
    // An unfinished SELECT would hold a read transaction open while the editor waits.
    query->finish();
    return true;
}

Recordset::FieldValue Recordset::Fields(Field field) const
{
    if (!m_hasCurrent)
        return {};
    const QVariant &value = m_current[indexOf(field)];
    return { field == Field::Source ? asText(value) : value };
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
    m_mode = Mode::Edit;
    return true;
}

bool Recordset::Collect(Field field, QStringView value)
{
    if (m_mode == Mode::None)
        return failWith(
            QStringLiteral("A field of the script table was set outside AddNew or Edit."));
    QVariant &slot = m_buffer[indexOf(field)];
    slot = QVariant();
    if (field == Field::Data) {
        slot = bytesOf(value);
        return true;
    }
    if (field == Field::Source && m_connection->textIsUtf8() && !value.isEmpty())
        slot = boundAsUtf8(value);
    if (!slot.isValid())
        slot = textValue(value.toString());
    return true;
}

bool Recordset::write(QSqlQuery *query, const QVariantList &values, int *changed)
{
    if (!m_connection->beginWrite(&m_error))
        return failWith(m_error);
    for (qsizetype i = 0; i < values.size(); ++i)
        query->bindValue(int(i), values.at(i));
    if (!query->exec()) {
        const QSqlError failure = query->lastError();
        query->finish();
        m_connection->rollbackWrite();
        return fail(QStringLiteral("written"), failure);
    }
    *changed = query->numRowsAffected();
    query->finish();
    return true;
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

    // The SQL text holds only the fixed field names; every value is bound. A source bound as
    // UTF-8 bytes is cast, so that it is stored as TEXT all the same.
    QStringList names, marks, assignments;
    QVariantList bound;
    for (int i = 0; i < FieldCount; ++i) {
        if (!values[i].isValid())
            continue;
        const QString mark = values[i].typeId() == QMetaType::QByteArray && i != indexOf(Field::Data)
            ? QStringLiteral("CAST(? AS TEXT)")
            : QStringLiteral("?");
        names << FieldNames[i];
        marks << mark;
        assignments << FieldNames[i] + QLatin1String(" = ") + mark;
        bound << values[i];
    }
    if (names.isEmpty())
        return failWith(QStringLiteral("The script table was updated with no field set."));
    QString sql;
    if (mode == Mode::Add) {
        sql = QStringLiteral("INSERT INTO Scripts (%1) VALUES (%2)")
                  .arg(names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    } else {
        sql = QStringLiteral("UPDATE Scripts SET %1 WHERE Name = ?")
                  .arg(assignments.join(QLatin1String(", ")));
        bound << textValue(m_current[indexOf(Field::Name)].toString());
    }
    QSqlQuery *query = prepared(sql, QStringLiteral("written"));
    int changed = 0;
    if (!query || !write(query, bound, &changed))
        return false;
    if (mode == Mode::Edit && changed == 0) {
        m_connection->rollbackWrite();
        return failWith(QStringLiteral("The script database \"%1\" could not be written: another "
                                       "program removed the script meanwhile; try again.")
                            .arg(m_connection->label()));
    }
    if (!m_connection->commitWrite(&m_error))
        return failWith(m_error);
    if (mode == Mode::Edit) {
        for (int i = indexOf(Field::Source); i < FieldCount; ++i)
            if (values[i].isValid())
                m_current[i] = values[i];
    } else {
        leaveRecord(); // DAO leaves the current record where it was; the tool seeks afresh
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
    QSqlQuery *query
        = prepared(QStringLiteral("DELETE FROM Scripts WHERE Name = ?"), QStringLiteral("written"));
    int changed = 0;
    if (!query || !write(query, { textValue(m_current[indexOf(Field::Name)].toString()) }, &changed))
        return false;
    // A record that another program removed meanwhile is gone either way.
    if (!m_connection->commitWrite(&m_error))
        return failWith(m_error);
    leaveRecord();
    return true;
}

bool Recordset::ScanAll(const std::function<void(const QString &name, const QVariant &source,
        const QByteArray &data)> &visit)
{
    cancelUpdate();
    if (!ready())
        return false;
    QSqlQuery *query
        = prepared(QStringLiteral("SELECT Name, Source, Data FROM Scripts"), QStringLiteral("read"));
    if (!query)
        return false;
    if (!query->exec()) {
        const QSqlError failure = query->lastError();
        query->finish();
        return fail(QStringLiteral("read"), failure);
    }
    while (query->next())
        visit(query->value(0).toString(), query->value(1), query->value(2).toByteArray());
    const QSqlError failure = query->lastError();
    query->finish();
    if (failure.isValid())
        return fail(QStringLiteral("read"), failure);
    return true;
}

bool Recordset::BeginBatch()
{
    cancelUpdate();
    if (!ready())
        return false;
    if (!m_connection->beginBatch(&m_error))
        return false;
    return true;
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

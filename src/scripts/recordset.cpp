#include "recordset.h"

#include "codepage.h"
#include "scriptconnection.h"

#include <QSqlError>
#include <QStringList>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const char *const FieldNames[] = { "Name", "Source", "Data" };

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

// Whether the text's UTF-8 is stored as its UTF-16 would be: only a surrogate that is not
// half of a pair is written differently by the two conversions.
bool storesAsUtf8(QStringView text)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i bits = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, bits), surrogate)) != 0)
            return text.isValidUtf16();
    }
#endif
    for (; i < n; ++i) {
        if ((p[i] & 0xF800) == 0xD800)
            return text.isValidUtf16();
    }
    return true;
}

} // namespace

Recordset::Recordset(std::unique_ptr<ScriptConnection> connection)
    : m_connection(std::move(connection))
    , m_generation(m_connection->generation())
{
}

Recordset::~Recordset()
{
    m_queries.clear(); // before the connection they belong to goes
}

bool Recordset::ready()
{
    m_error.clear();
    if (!m_connection->reconnectIfBroken(&m_error, [this] { m_queries.clear(); }))
        return false;
    if (m_generation != m_connection->generation()) {
        m_queries.clear();
        m_generation = m_connection->generation();
    }
    return true;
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
    m_sourceAsUtf8 = false;
    for (int i = 0; i < FieldCount; ++i) {
        m_buffer[i] = QVariant();
        m_collected[i] = false;
    }
}

QSqlQuery *Recordset::prepared(const QString &sql, const QString &doing)
{
    auto it = m_queries.find(sql);
    if (it != m_queries.end())
        return it->second.get();
    auto query = std::make_unique<QSqlQuery>(m_connection->database());
    query->setForwardOnly(true);
    if (!query->prepare(sql)) {
        fail(doing, query->lastError());
        return nullptr;
    }
    return m_queries.emplace(sql, std::move(query)).first->second.get();
}

bool Recordset::Seek(const QString &comparison, const QString &key, Reads reads)
{
    cancelUpdate();
    m_noMatch = true;
    m_hasCurrent = false;
    m_currentName.clear();
    m_currentSource = QVariant();
    m_currentData = QVariant();
    m_currentSourceAsUtf8 = false;
    if (comparison != QLatin1String("="))
        return failWith(QStringLiteral("The script table can only be sought with \"=\"."));
    QSqlQuery *query = nullptr;
    for (int attempt = 0;; ++attempt) {
        if (!ready())
            return false;
        query = prepared(reads == Reads::NameOnly ? QStringLiteral(
                             "SELECT Name FROM Scripts WHERE Name = ?")
                : reads == Reads::Everything
                ? QStringLiteral("SELECT Name, Source, Data FROM Scripts WHERE Name = ?")
                : QStringLiteral("SELECT Name, Source FROM Scripts WHERE Name = ?"),
            QStringLiteral("read"));
        if (!query)
            return false;
        query->bindValue(0, textValue(key));
        if (query->exec())
            break;
        const QSqlError failure = query->lastError();
        // A server restarted since the last operation has dropped the connection; a lookup
        // is safe to repeat on a new one, so a store after a restart goes through.
        const quint64 before = m_connection->generation();
        m_connection->noteFailure(failure);
        // Not inside a batch: a new connection would run the rest of it outside its
        // transaction.
        if (attempt == 0 && !m_connection->inBatch()) {
            if (!m_connection->reconnectIfBroken(&m_error, [this] { m_queries.clear(); }))
                return false; // m_error says the database cannot be reached
            if (m_connection->generation() != before)
                continue;
        }
        return fail(QStringLiteral("read"), failure);
    }
    if (query->next()) {
        m_hasCurrent = true;
        m_noMatch = false;
        m_currentName = query->value(0).toString();
        if (reads != Reads::NameOnly)
            m_currentSource = query->value(1);
        if (reads == Reads::Everything)
            m_currentData = QVariant(query->value(2).toByteArray());
    } else if (query->lastError().isValid()) {
        const QSqlError failure = query->lastError();
        query->finish();
        return fail(QStringLiteral("read"), failure);
    }
    // An unfinished SELECT would hold a read transaction open while the editor waits.
    query->finish();
    return true;
}

Recordset::Field Recordset::Fields(const QString &name) const
{
    if (!m_hasCurrent)
        return {};
    if (name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0)
        return { m_currentName };
    if (name.compare(QLatin1String("Source"), Qt::CaseInsensitive) == 0)
        return { m_currentSourceAsUtf8 ? QVariant(QString::fromUtf8(m_currentSource.toByteArray()))
                                       : m_currentSource };
    if (name.compare(QLatin1String("Data"), Qt::CaseInsensitive) == 0)
        return { m_currentData };
    return {};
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
    return m_connection->beginBatch(&m_error);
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

bool Recordset::InBatch() const
{
    return m_connection->inBatch();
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

bool Recordset::Collect(const QString &field, QStringView value)
{
    if (m_mode == Mode::None)
        return failWith(
            QStringLiteral("A field of the script table was set outside AddNew or Edit."));
    for (int i = 0; i < FieldCount; ++i) {
        if (field.compare(QLatin1String(FieldNames[i]), Qt::CaseInsensitive) == 0) {
            if (i == DataField) {
                m_buffer[i] = QVariant(bytesOf(value));
            } else if (i == SourceField && m_connection->textIsUtf8() && !value.isEmpty()
                && storesAsUtf8(value)) {
                // Bound as UTF-16, a source of megabytes costs SQLite more to convert than
                // to store.
                m_buffer[i] = QVariant(value.toUtf8());
                m_sourceAsUtf8 = true;
            } else {
                m_buffer[i] = QVariant(textValue(value.toString()));
                if (i == SourceField)
                    m_sourceAsUtf8 = false;
            }
            m_collected[i] = true;
            return true;
        }
    }
    return failWith(QStringLiteral("The script table has no field \"%1\".").arg(field));
}

bool Recordset::Update(int type, bool force)
{
    if (type != 1 || force) {
        cancelUpdate();
        return failWith(QStringLiteral("The script table supports only a regular update."));
    }
    if (m_mode == Mode::None)
        return failWith(QStringLiteral("The script table was updated without AddNew or Edit."));
    const Mode mode = m_mode;
    QVariant values[FieldCount];
    bool collected[FieldCount];
    for (int i = 0; i < FieldCount; ++i) {
        values[i] = m_buffer[i];
        collected[i] = m_collected[i];
    }
    bool sourceAsUtf8 = m_sourceAsUtf8;
    // Whatever happens below, the next operation starts clean.
    cancelUpdate();
    if (!ready())
        return false;
    if (sourceAsUtf8 && !m_connection->textIsUtf8()) {
        // Connected anew meanwhile, to a database that keeps its text otherwise.
        values[SourceField] = QString::fromUtf8(values[SourceField].toByteArray());
        sourceAsUtf8 = false;
    }
    // A source bound as UTF-8 bytes is cast, so that it is stored as TEXT all the same.
    auto mark = [sourceAsUtf8](int field) {
        return field == SourceField && sourceAsUtf8 ? QStringLiteral("CAST(? AS TEXT)")
                                                    : QStringLiteral("?");
    };

    // The SQL text holds only the fixed field names; every value is bound.
    QStringList names;
    QStringList marks;
    QStringList assignments;
    QVariantList bound;
    for (int i = 0; i < FieldCount; ++i) {
        if (collected[i]) {
            names << QLatin1String(FieldNames[i]);
            marks << mark(i);
            assignments << QLatin1String(FieldNames[i]) + QLatin1String(" = ") + mark(i);
            bound << values[i];
        }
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
        bound << textValue(m_currentName);
    }
    QSqlQuery *query = prepared(sql, QStringLiteral("written"));
    if (!query)
        return false;
    if (!m_connection->beginWrite(&m_error))
        return false;
    for (qsizetype i = 0; i < bound.size(); ++i)
        query->bindValue(int(i), bound.at(i));
    if (!query->exec()) {
        const QSqlError failure = query->lastError();
        query->finish();
        m_connection->rollbackWrite();
        return fail(QStringLiteral("written"), failure);
    }
    const int changed = query->numRowsAffected();
    query->finish();
    if (mode == Mode::Edit && changed == 0) {
        m_connection->rollbackWrite();
        return failWith(QStringLiteral("The script database \"%1\" could not be written: another "
                                       "program removed the script meanwhile; try again.")
                            .arg(m_connection->label()));
    }
    if (!m_connection->commitWrite(&m_error))
        return false;
    if (mode == Mode::Edit && collected[SourceField]) {
        m_currentSource = values[SourceField];
        m_currentSourceAsUtf8 = sourceAsUtf8; // read back as text only if asked for
    }
    if (mode == Mode::Edit && collected[DataField])
        m_currentData = values[DataField];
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
    if (!query)
        return false;
    if (!m_connection->beginWrite(&m_error))
        return false;
    query->bindValue(0, textValue(m_currentName));
    if (!query->exec()) {
        const QSqlError failure = query->lastError();
        query->finish();
        m_connection->rollbackWrite();
        return fail(QStringLiteral("written"), failure);
    }
    query->finish();
    // A record that another program removed meanwhile is gone either way.
    if (!m_connection->commitWrite(&m_error))
        return false;
    m_hasCurrent = false;
    m_currentName.clear();
    m_currentSource = QVariant();
    m_currentData = QVariant();
    m_currentSourceAsUtf8 = false;
    return true;
}

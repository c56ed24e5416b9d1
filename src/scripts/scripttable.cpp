#include "scripttable.h"

#include "failuretext.h"
#include "recordset.h"
#include "scriptconnection.h"
#include "scripthistory.h"
#include "storedtext.h"

#include <QHash>

#include <algorithm>

namespace {

using Field = Recordset::Field;

const QChar Nul(0);

// Code point order over UTF-16: units from U+E000 up sort above the surrogates, as their
// code points sort above every supplementary one.
char16_t codePointKey(char16_t unit)
{
    // Swaps the two ranges without overlap: U+E000 to U+FFFF become 0xD800 to 0xF7FF, and the
    // surrogates 0xD800 to 0xDFFF become 0xF800 to 0xFFFF.
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

// The first differing unit decides. U+FF21 against U+1F600 (0xD83D 0xDE00) compares the keys
// 0xF721 and 0xF83D, so U+FF21 comes first, though its plain unit is the larger.
bool inCodePointOrder(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x != y)
            return codePointKey(x) < codePointKey(y);
    }
    // One text begins with the other, or they are equal: the shorter sorts first.
    return a.size() < b.size();
}

} // namespace

ScriptSeen ScriptSeen::of(bool found, QByteArrayView sourceUtf8)
{
    if (!found)
        return {};
    return { true, sourceUtf8.size(), qHash(sourceUtf8, 0) };
}

QString ScriptTable::defaultDatabase()
{
    return QStringLiteral("server.db");
}

std::unique_ptr<ScriptTable> ScriptTable::open(const QString &database, QString *error,
    const PasswordPrompt &askPassword, const ScriptTimeouts &timeouts, TableUse use)
{
    QString failure;
    std::unique_ptr<ScriptConnection> connection
        = ScriptConnection::open(database, &failure, askPassword, timeouts, use == TableUse::Read);
    if (!connection) {
        if (error)
            *error = failure;
        return nullptr;
    }
    const QString label = connection->label();
    std::unique_ptr<ScriptTable> table(
        new ScriptTable(std::make_unique<Recordset>(std::move(connection))));
    table->m_label = label;
    table->m_history = std::make_unique<ScriptHistory>(label);
    return table;
}

ScriptTable::ScriptTable(std::unique_ptr<Recordset> recordset)
    : m_recordset(std::move(recordset))
{
}

// Defined here because destroying the unique_ptr needs the complete Recordset, which the header
// only declares.
ScriptTable::~ScriptTable() = default;

QString ScriptTable::label() const
{
    return m_label;
}

QString ScriptTable::lastError() const
{
    return m_lastError;
}

std::optional<ScriptLookup> ScriptTable::FindScript(const QString &name)
{
    m_lastError.clear();
    Recordset &rs = *m_recordset;

    // The name is sought exactly as given: no trimming, no change of case.
    if (!rs.Seek(name)) {
        m_lastError = rs.error();
        return std::nullopt;
    }
    if (rs.NoMatch())
        return ScriptLookup {};
    const QVariant source = rs.Fields(Field::Source).Value;
    const ScriptLookup lookup { true, Recordset::sourceText(source).value_or(QString()),
        rs.SourceReadAsCodePage(),
        ScriptSeen::of(true, Recordset::sourceUtf8(source).value_or(QByteArray())) };
    rs.LeaveRecord(); // a source of megabytes is not kept twice
    return lookup;
}

std::optional<std::vector<ScriptEntry>> ScriptTable::ListScripts()
{
    m_lastError.clear();
    std::vector<ScriptEntry> entries;
    const bool read = m_recordset->ScanAll(
        [&entries](const QString &name, const QVariant &source, const QByteArray &data) {
            const qint64 length = source.typeId() == QMetaType::QByteArray
                ? utf16Length(source.toByteArray())
                : source.toString().size();
            entries.push_back({ name, length, qint64(data.size()) });
        });
    if (!read) {
        m_lastError = m_recordset->error();
        return std::nullopt;
    }
    // Sorted here: an engine's ORDER BY follows its collation, which may ignore case.
    std::sort(entries.begin(), entries.end(), [](const ScriptEntry &a, const ScriptEntry &b) {
        return inCodePointOrder(a.name, b.name);
    });
    return entries;
}

std::optional<std::vector<ScriptRecord>> ScriptTable::ReadAllScripts()
{
    m_lastError.clear();
    std::vector<ScriptRecord> records;
    const bool read = m_recordset->ScanAll(
        [&records](const QString &name, const QVariant &source, const QByteArray &data) {
            ScriptRecord record;
            record.name = name;
            record.source = Recordset::sourceUtf8(source);
            record.data = data;
            records.push_back(std::move(record));
        });
    if (!read) {
        m_lastError = m_recordset->error();
        return std::nullopt;
    }
    // Sorted through their positions: moving the records themselves about in std::sort makes
    // mingw's GCC see a std::optional<QString> as maybe uninitialized.
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&records](std::size_t a, std::size_t b) {
        return inCodePointOrder(records[a].name, records[b].name);
    });
    std::vector<ScriptRecord> sorted;
    sorted.reserve(records.size());
    for (const std::size_t i : order)
        sorted.push_back(std::move(records[i]));
    return sorted;
}

std::optional<StoredScript> ScriptTable::ReadScript(const QString &name)
{
    m_lastError.clear();
    Recordset &rs = *m_recordset;
    if (!rs.Seek(name, Recordset::Reads::Everything)) {
        m_lastError = rs.error();
        return std::nullopt;
    }
    StoredScript record;
    if (rs.NoMatch())
        return record;
    record.found = true;
    record.name = rs.Fields(Field::Name).Value.toString();
    record.source = Recordset::sourceUtf8(rs.Fields(Field::Source).Value);
    record.data = rs.Fields(Field::Data).Value.toByteArray();
    record.sourceReadAsCodePage = rs.SourceReadAsCodePage();
    rs.LeaveRecord();
    return record;
}

bool ScriptTable::BeginBatch()
{
    m_lastError.clear();
    if (!m_recordset->BeginBatch()) {
        m_lastError = m_recordset->error();
        return false;
    }
    return true;
}

bool ScriptTable::CommitBatch()
{
    m_lastError.clear();
    if (!m_recordset->CommitBatch()) {
        m_lastError = m_recordset->error();
        return false;
    }
    return true;
}

void ScriptTable::RollbackBatch()
{
    // Leaves m_lastError alone, so the reason for a failed store can still be read after the
    // rollback.
    m_recordset->RollbackBatch();
}

bool ScriptTable::failed()
{
    m_lastError = m_recordset->error();
    return false;
}

bool ScriptTable::StoreScript(const QString &recordText)
{
    m_lastError.clear();
    // Positions count from 1; 0 means "no NUL".
    if (recordText.size() < 3)
        return true;
    const qsizetype p1 = recordText.indexOf(Nul) + 1;
    if (p1 < 2)
        return true;
    const qsizetype p2 = recordText.indexOf(Nul, p1) + 1;
    if (p2 < 1)
        return true;

    qsizetype bad = 0;
    const std::optional<QByteArray> data
        = charactersAsBytes(QStringView(recordText).sliced(p2), &bad);
    if (!data) {
        m_lastError = failureText(label(), QStringLiteral("written"),
            QStringLiteral("character %1 of the compiled bytes stands for no byte").arg(bad));
        return false;
    }
    return StoreText(
               recordText.left(p1 - 1), QStringView(recordText).sliced(p1, p2 - p1 - 1), *data, {})
        == StoreOutcome::Stored;
}

StoreOutcome ScriptTable::StoreText(const QString &name, std::optional<QStringView> source,
    const QByteArray &data, const StoreBy &by)
{
    ScriptRecord record { name, std::nullopt, data };
    if (source && !(record.source = utf8Exactly(*source))) {
        m_lastError = brokenCharacter(QStringLiteral("source"));
        return StoreOutcome::Failed;
    }
    return Store(record, by);
}

// A lone surrogate is no character: an engine would keep some other text in its place, and
// the store would be reported as done with a different name or source.
QString ScriptTable::brokenCharacter(const QString &part) const
{
    return failureText(label(), QStringLiteral("written"),
        QStringLiteral("the script's %1 holds a broken character (a lone UTF-16 surrogate), "
                       "which no database keeps as text")
            .arg(part));
}

bool ScriptTable::Store(const ScriptRecord &record)
{
    return Store(record, StoreBy()) == StoreOutcome::Stored;
}

StoreOutcome ScriptTable::Store(const ScriptRecord &record, const StoreBy &by)
{
    m_lastError.clear();
    if (record.name.isEmpty())
        return StoreOutcome::Stored;
    // The source is UTF-8 already; the name is a text.
    if (!record.name.isValidUtf16()) {
        m_lastError = brokenCharacter(QStringLiteral("name"));
        return StoreOutcome::Failed;
    }
    // A conflict with another transaction (the engine's, or a record that the game server
    // changed between the seek and the write) is tried again, a few times; inside a batch the
    // batch is rolled back already.
    constexpr int Attempts = 3;
    for (int attempt = 1;; ++attempt) {
        const StoreOutcome outcome = storeOnce(record, by);
        if (outcome != StoreOutcome::Failed || !m_recordset->Retryable() || m_recordset->InBatch()
            || attempt == Attempts)
            return outcome;
    }
}

// The seek, the comparison with what the caller read, the keeping of what is replaced and
// the change, in one transaction.
StoreOutcome ScriptTable::storeOnce(const ScriptRecord &record, const StoreBy &by)
{
    Recordset &rs = *m_recordset;
    // Only an empty source with no bytes deletes (as Ok's rule): a Null one is a record.
    const bool writes = !record.data.isEmpty() || !record.source || !record.source->isEmpty();
    // What the change replaces, as the table keeps it (the source as Fields gives it).
    struct Replaced
    {
        bool found = false;
        QString name;
        QVariant source;
        QByteArray data;
    } before;
    auto takeReplaced = [&rs, &before] {
        before.found = !rs.NoMatch();
        if (!before.found)
            return;
        before.name = rs.Fields(Field::Name).Value.toString();
        before.source = rs.Fields(Field::Source).Value;
        before.data = rs.Fields(Field::Data).Value.toByteArray();
    };
    // Through ODBC a record of kilobytes takes long to read, and the game server would wait
    // for the write lock meanwhile: there what is replaced is read just before the
    // transaction, and the transaction's seek only finds it.
    const bool readsInside = rs.ReadsWholeRecordsQuickly();
    if (!readsInside) {
        if (!rs.Seek(record.name, Recordset::Reads::Everything)) {
            failed();
            return StoreOutcome::Failed;
        }
        takeReplaced();
    }
    if (!rs.BeginStore()) {
        failed();
        return StoreOutcome::Failed;
    }
    // Held first, so that two stores of one new name never both find none and add it.
    bool ok = rs.LockName(record.name)
        && rs.Seek(
            record.name, readsInside ? Recordset::Reads::Everything : Recordset::Reads::NameOnly);
    if (ok && !rs.NoMatch() && !readsInside && !before.found) {
        rs.RollbackStore(); // added between the read and the transaction
        m_lastError = failureText(label(), QStringLiteral("written"),
            QStringLiteral("another program stored the script meanwhile; try again"));
        return StoreOutcome::Failed;
    }
    if (ok && readsInside)
        takeReplaced();
    if (ok && !rs.NoMatch()) {
        // Compared as the bytes the table keeps; a text without UTF-8 equals no new source.
        bool exact = true;
        const std::optional<QByteArray> source = Recordset::sourceUtf8(before.source, &exact);
        if (by.seen && ScriptSeen::of(true, source.value_or(QByteArray())) != *by.seen) {
            rs.RollbackStore();
            return StoreOutcome::ChangedMeanwhile;
        }
        // What the change replaces is kept first; a store that changes nothing keeps nothing.
        const bool same = writes && exact && source == record.source && before.data == record.data;
        if (!same
            && !m_history->keep(before.name, Recordset::sourceText(before.source), before.data,
                by.change, &m_lastError)) {
            rs.RollbackStore();
            return StoreOutcome::Failed;
        }
    } else if (ok && by.seen && by.seen->found) {
        rs.RollbackStore(); // deleted meanwhile
        return StoreOutcome::ChangedMeanwhile;
    }
    before = {}; // what is replaced is done with before the new record is bound
    if (ok && writes) {
        ok = (rs.NoMatch() ? rs.AddNew() && rs.Collect(Field::Name, record.name) : rs.Edit())
            && rs.Collect(Field::Source, record.source ? QVariant(*record.source) : QVariant())
            && rs.Collect(Field::Data, record.data) && rs.Update();
    } else if (ok && !rs.NoMatch()) {
        ok = rs.Delete();
    }
    if (!ok || !rs.CommitStore()) {
        rs.RollbackStore(); // when no failure inside has done so already
        failed();
        return StoreOutcome::Failed;
    }
    return StoreOutcome::Stored;
}

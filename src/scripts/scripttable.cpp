#include "scripttable.h"

#include "recordset.h"
#include "scriptconnection.h"

namespace {
const QChar Nul(0);
}

QString ScriptTable::defaultDatabase()
{
    return QStringLiteral("server.db");
}

std::unique_ptr<ScriptTable> ScriptTable::open(
    const QString &database, QString *error, const PasswordPrompt &askPassword)
{
    QString failure;
    std::unique_ptr<ScriptConnection> connection
        = ScriptConnection::open(database, &failure, askPassword);
    if (!connection) {
        if (error)
            *error = failure;
        return nullptr;
    }
    return std::unique_ptr<ScriptTable>(
        new ScriptTable(std::make_unique<Recordset>(std::move(connection))));
}

ScriptTable::ScriptTable(std::unique_ptr<Recordset> recordset)
    : m_recordset(std::move(recordset))
{
}

ScriptTable::~ScriptTable() = default;

QString ScriptTable::lastError() const
{
    return m_lastError;
}

std::optional<ScriptLookup> ScriptTable::FindScript(const QString &name)
{
    m_lastError.clear();
    Recordset &rs = *m_recordset;

    // The name is sought exactly as given: no trimming, no change of case.
    if (!rs.Seek(QStringLiteral("="), name)) {
        m_lastError = rs.error();
        return std::nullopt;
    }
    if (rs.NoMatch())
        return ScriptLookup { false, QString() };
    const QVariant source = rs.Fields(QStringLiteral("Source")).Value;
    return ScriptLookup { true, source.isNull() ? QString() : source.toString() };
}

bool ScriptTable::StoreScript(const QString &recordText)
{
    m_lastError.clear();
    Recordset &rs = *m_recordset;

    // Positions count from 1; 0 means "no NUL".
    if (recordText.size() < 3)
        return true;
    const qsizetype p1 = recordText.indexOf(Nul) + 1;
    if (p1 < 2)
        return true;
    const qsizetype p2 = recordText.indexOf(Nul, p1) + 1;
    if (p2 < 1)
        return true;

    const QString name = recordText.left(p1 - 1);
    if (!rs.Seek(QStringLiteral("="), name, Recordset::Reads::NameOnly)) {
        m_lastError = rs.error();
        return false;
    }
    // Views: the data becomes bytes as it is collected, with no copy of its text first.
    const QStringView source = QStringView(recordText).sliced(p1, p2 - p1 - 1);
    const QStringView data = QStringView(recordText).sliced(p2);

    if (!data.isEmpty() || !source.isEmpty()) {
        if (rs.NoMatch()) {
            if (!rs.AddNew() || !rs.Collect(QStringLiteral("Name"), recordText.left(p1 - 1))) {
                m_lastError = rs.error();
                return false;
            }
        } else if (!rs.Edit()) {
            m_lastError = rs.error();
            return false;
        }
        if (!rs.Collect(QStringLiteral("Source"), source)
            || !rs.Collect(QStringLiteral("Data"), data) || !rs.Update(1, false)) {
            m_lastError = rs.error();
            return false;
        }
        return true;
    }
    if (!rs.NoMatch() && !rs.Delete()) {
        m_lastError = rs.error();
        return false;
    }
    return true;
}

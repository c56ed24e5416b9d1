#pragma once

#include "testengine.h"

#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <optional>

// A real script database "server.db" in a fresh directory, with a second connection of its
// own through which tests put rows in and look at what the tool did, as the game server would.
class ScriptFile
{
public:
    ScriptFile() { m_engine.prepare(m_dir.path(), QStringLiteral("server.db")); }
    ScriptFile(const ScriptFile &) = delete;
    ScriptFile &operator=(const ScriptFile &) = delete;

    QString path() const { return m_engine.file(); }

    // The second connection; opened on first use, once the tool has made the file.
    QSqlDatabase peer() const { return m_engine.checker(); }

    bool exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(peer());
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec();
    }

    // A row as the server would have written it; a null QVariant for a Null source.
    bool put(const QString &name, const QVariant &source) const
    {
        return exec(QStringLiteral("INSERT INTO Scripts (Name, Source, Data) VALUES (?, ?, ?)"),
            { name, source, QByteArray("\x01\x00\x02", 3) });
    }

    int rows() const
    {
        QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM Scripts"), peer());
        return q.next() ? q.value(0).toInt() : -1;
    }

    // The stored source of `name`, or nothing when there is no such row.
    std::optional<QVariant> source(const QString &name) const
    {
        QSqlQuery q(peer());
        q.prepare(QStringLiteral("SELECT Source FROM Scripts WHERE Name = ?"));
        q.addBindValue(name);
        if (!q.exec() || !q.next())
            return std::nullopt;
        return q.value(0);
    }

private:
    QTemporaryDir m_dir;
    mutable TestEngine m_engine { QStringLiteral("sqlite") };
};

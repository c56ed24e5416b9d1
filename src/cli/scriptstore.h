#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class ScriptTable;

// How one compiled script reached the table.
enum class StoreResult {
    Stored,
    Unchanged, // the table held this source and these bytes already: nothing written
    Deleted, // an empty source that compiled to nothing: deleted, as Ok deletes it
    Failed, // the engine failed (the table's lastError())
};

// Stores a compiled script as Ok does, unless the table holds it so already.
// A Null source (std::nullopt) is stored as Null, beside the bytes given. With `dryRun` it says
// what it would do and writes nothing (--dry-run).
StoreResult StoreCompiled(ScriptTable &table, const QString &name,
    const std::optional<QString> &source, const QByteArray &compiled, bool dryRun = false);

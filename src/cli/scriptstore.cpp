#include "scriptstore.h"

#include "scripttable.h"

StoreResult StoreCompiled(ScriptTable &table, const QString &name,
    const std::optional<QString> &source, const QByteArray &compiled, bool dryRun)
{
    const std::optional<StoredScript> stored = table.ReadScript(name);
    if (!stored)
        return StoreResult::Failed;
    const bool empty = source && source->isEmpty() && compiled.isEmpty();
    if (stored->found ? stored->source == source && stored->data == compiled : empty)
        return StoreResult::Unchanged;
    if (dryRun)
        return empty ? StoreResult::Deleted : StoreResult::Stored;
    // What it replaces is kept, as import's.
    if (table.Store({ name, source, compiled }, { ScriptChange::Import }) != StoreOutcome::Stored)
        return StoreResult::Failed;
    return empty ? StoreResult::Deleted : StoreResult::Stored;
}

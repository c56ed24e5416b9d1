#include "scriptstore.h"

#include "scripttable.h"

StoreResult StoreCompiled(ScriptTable &table, const QString &name,
    const std::optional<QString> &source, const QByteArray &compiled, bool dryRun)
{
    const std::optional<StoredScript> stored = table.ReadScript(name);
    if (!stored)
        return StoreResult::Failed;
    const bool empty = source && source->isEmpty() && compiled.isEmpty();
    // A source that compiled has every character in the code page: it has its UTF-8.
    const bool sameSource
        = source ? stored->source && *stored->source == source->toUtf8() : !stored->source;
    if (stored->found ? sameSource && stored->data == compiled : empty)
        return StoreResult::Unchanged;
    if (dryRun)
        return empty ? StoreResult::Deleted : StoreResult::Stored;
    // What it replaces is kept, as import's.
    if (table.StoreText(name, source, compiled, { ScriptChange::Import }) != StoreOutcome::Stored)
        return StoreResult::Failed;
    return empty ? StoreResult::Deleted : StoreResult::Stored;
}

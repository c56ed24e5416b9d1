/*
 * Compares a compiled script with the table's record and writes only when they differ.
 */
#include "scriptstore.h"

#include "scriptcompile.h"
#include "scripttable.h"

StoreResult StoreCompiled(
    ScriptTable &table, const QString &name, const QString &source, const QString &compiled)
{
    const std::optional<ScriptRecord> stored = table.ReadScript(name);
    if (!stored)
        return StoreResult::Failed;
    const bool empty = source.isEmpty() && compiled.isEmpty();
    // With no record found, an empty script counts as unchanged, so no deletion is sent for
    // something that is not there.
    if (stored->found ? stored->source == source && stored->data == CompiledBytes(compiled) : empty)
        return StoreResult::Unchanged;
    const QString recordText = name + QChar(0) + source + QChar(0) + compiled;
    if (!table.StoreScript(recordText))
        return StoreResult::Failed;
    return empty ? StoreResult::Deleted : StoreResult::Stored;
}

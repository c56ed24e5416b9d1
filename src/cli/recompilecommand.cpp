#include "compilewaitnotice.h"
#include "report.h"
#include "scriptcommands.h"
#include "scriptcompile.h"
#include "scripttable.h"

namespace {

enum class Kept { Stored, Unchanged, Refused, Failed };

// Stores the new bytes beside the source they were compiled from, in one transaction that
// first reads the record again: a source changed meanwhile (the editor's Ok) is not
// overwritten with the old one.
Kept storeNewBytes(
    ScriptTable &table, const ScriptRecord &record, const QString &compiled, Reporter &report)
{
    if (CompiledBytes(compiled) == record.data)
        return Kept::Unchanged;
    if (record.source->isEmpty() && compiled.isEmpty()) {
        report.failure(record.name, std::nullopt,
            QStringLiteral("compiled to nothing; not stored, which would delete the script"));
        return Kept::Refused;
    }
    if (!table.BeginBatch())
        return Kept::Failed;
    const std::optional<ScriptRecord> now = table.ReadScript(record.name);
    if (!now) {
        table.RollbackBatch();
        return Kept::Failed;
    }
    if (!now->found || now->source != record.source) {
        table.RollbackBatch();
        report.failure(
            record.name, std::nullopt, QStringLiteral("changed while it was compiled; not stored"));
        return Kept::Refused;
    }
    if (!table.StoreScript(record.name + QChar(0) + *record.source + QChar(0) + compiled)
        || !table.CommitBatch()) {
        table.RollbackBatch();
        return Kept::Failed;
    }
    return Kept::Stored;
}

} // namespace

int RecompileCommand(ScriptTable &table, const CommandLine &commandLine)
{
    const std::optional<std::vector<ScriptEntry>> entries = table.ListScripts();
    if (!entries) {
        Reporter(0, commandLine.quiet).error(table.lastError());
        return 1;
    }
    Reporter report(qsizetype(entries->size()), commandLine.quiet);
    const CompileWaitNotice waitNotice(report);
    qsizetype index = 0;
    qsizetype compiled = 0;
    qsizetype failed = 0;
    qsizetype stored = 0;
    qsizetype withoutSource = 0;
    bool stopped = false;
    for (const ScriptEntry &entry : *entries) {
        ++index;
        const std::optional<ScriptRecord> record = table.ReadScript(entry.name);
        if (!record) {
            report.error(table.lastError());
            stopped = true;
            break;
        }
        if (!record->found) {
            report.step(index, entry.name, u"gone");
            continue;
        }
        if (!record->source) {
            ++withoutSource;
            report.step(index, entry.name, u"no source");
            continue;
        }
        if (const std::optional<ScriptProblem> problem = SourceProblem(*record->source)) {
            report.failure(entry.name, problem->line, problem->message);
            ++failed;
            report.step(index, entry.name, u"FAILED");
            continue;
        }
        const ScriptCompile compile = CompileScript(*record->source);
        if (compile.result == ScriptCompile::Stopped) {
            report.error(compile.problem.message);
            stopped = true;
            break;
        }
        if (compile.result == ScriptCompile::Failed) {
            report.failure(entry.name, compile.problem.line, compile.problem.message);
            ++failed;
            report.step(index, entry.name, u"FAILED");
            continue;
        }
        ++compiled;
        if (!commandLine.store) {
            report.step(index, entry.name, u"ok");
            continue;
        }
        switch (storeNewBytes(table, *record, compile.bytes, report)) {
        case Kept::Stored:
            ++stored;
            report.step(index, entry.name, u"stored");
            break;
        case Kept::Unchanged:
            report.step(index, entry.name, u"unchanged");
            break;
        case Kept::Refused:
            ++failed;
            report.step(index, entry.name, u"FAILED");
            break;
        case Kept::Failed:
            report.error(table.lastError());
            stopped = true;
            break;
        }
        if (stopped)
            break;
    }

    QString summary = QStringLiteral("recompile: %1: %2 compiled, %3 failed")
                          .arg(Counted(qsizetype(entries->size()), "script", "scripts"),
                              QString::number(compiled), QString::number(failed));
    if (commandLine.store)
        summary += QStringLiteral(", %1 stored").arg(stored);
    if (withoutSource)
        summary += QStringLiteral(", %1 without a source").arg(withoutSource);
    if (stopped)
        summary += QStringLiteral("; stopped");
    report.summary(summary);
    return stopped || failed ? 1 : 0;
}

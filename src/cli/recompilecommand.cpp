/*
 * Compiles the scripts of the table again and, with --store, writes back the bytes that differ.
 * Control runs through CompileInOrder, which works from three callbacks: one names a script,
 * prepare reads its record and hands over the source text, and finish takes the outcome, counts it
 * and stores it. The last two share the records vector, filled by prepare and emptied by finish,
 * so that new bytes can be checked against the source they came from. A false from finish marks a
 * failure of the whole run, while a failure of one script is only counted.
 */
#include "compilejobs.h"
#include "compilewaitnotice.h"
#include "interruption.h"
#include "report.h"
#include "scriptcommands.h"
#include "scriptcompile.h"
#include "scripttable.h"
#include "storedtext.h"

namespace {

// Refused is reported here by name and counts as one failed script; Failed is left to the caller,
// which prints the table's last error and gives up.
enum class Kept { Stored, Unchanged, Refused, Failed };

// Stores the new bytes beside the source they were compiled from, in one transaction that
// first reads the record again: a source changed meanwhile (the editor's Ok) is not
// overwritten with the old one.
Kept storeNewBytes(
    ScriptTable &table, const ScriptRecord &record, const QByteArray &compiled, Reporter &report)
{
    // Compared before a transaction is begun, so a script whose bytes come out the same costs no
    // write.
    if (compiled == record.data)
        return Kept::Unchanged;
    // source is dereferenced without a test: the caller has already turned away records that have
    // none.
    if (record.source->isEmpty() && compiled.isEmpty()) {
        report.failure(record.name, std::nullopt,
            QStringLiteral("compiled to nothing; not stored, which would delete the script"));
        return Kept::Refused;
    }
    if (!table.BeginBatch())
        return Kept::Failed;
    const std::optional<StoredScript> now = table.ReadScript(record.name);
    if (!now) {
        table.RollbackBatch();
        return Kept::Failed;
    }
    // A script deleted meanwhile is refused as well: storing it would bring it back.
    if (!now->found || now->source != record.source) {
        table.RollbackBatch();
        report.failure(
            record.name, std::nullopt, QStringLiteral("changed while it was compiled; not stored"));
        return Kept::Refused;
    }
    if (table.Store({ record.name, record.source, compiled }, { ScriptChange::Recompile })
            != StoreOutcome::Stored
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
    qsizetype compiled = 0;
    qsizetype failed = 0;
    qsizetype stored = 0;
    qsizetype withoutSource = 0;

    // Each record as it was read before its compile; none where it could not be read.
    std::vector<std::optional<StoredScript>> records(entries->size());
    CompileSteps steps;
    steps.name = [&](qsizetype i) { return (*entries)[std::size_t(i)].name; };
    // A script that is gone, has no source or has one that cannot be compiled is prepared without
    // a text; finish tells these cases apart by the same record.
    steps.prepare = [&](qsizetype i) {
        std::optional<StoredScript> &record = records[std::size_t(i)];
        record = table.ReadScript((*entries)[std::size_t(i)].name);
        if (!record)
            return CompileSteps::Prepared { std::nullopt, true };
        if (!record->found || !record->source)
            return CompileSteps::Prepared {};
        QString source = textOfUtf8(*record->source);
        if (SourceProblem(source))
            return CompileSteps::Prepared {};
        return CompileSteps::Prepared { std::move(source) };
    };
    steps.finish = [&](qsizetype i, const ScriptCompile *compile) {
        const QString &name = (*entries)[std::size_t(i)].name;
        // Moved out, so that a record's bytes are released once its script is finished and do not
        // pile up over a long table. An index can therefore be finished only once.
        const std::optional<StoredScript> record = std::move(records[std::size_t(i)]);
        if (!record) {
            report.error(table.lastError());
            return false;
        }
        if (!record->found)
            return true; // gone meanwhile
        if (!record->source) {
            ++withoutSource;
            return true;
        }
        // With a record and a source at hand, no compile means that SourceProblem held prepare
        // back. Asked again about the same text it gives the same problem, so its result can be
        // dereferenced; this relies on the tests above coming first.
        if (!compile) {
            const ScriptProblem problem = *SourceProblem(textOfUtf8(*record->source));
            report.failure(name, problem.line, problem.message);
            ++failed;
            return true;
        }
        if (compile->result == ScriptCompile::Stopped) {
            report.error(compile->problem.message);
            return false;
        }
        if (compile->result == ScriptCompile::Failed) {
            report.failure(name, compile->problem.line, compile->problem.message);
            ++failed;
            return true;
        }
        ++compiled;
        if (!commandLine.store)
            return true;
        switch (storeNewBytes(table, *record, compile->bytes, report)) {
        case Kept::Stored:
            ++stored;
            break;
        case Kept::Unchanged:
            break;
        case Kept::Refused:
            ++failed;
            break;
        case Kept::Failed:
            report.error(table.lastError());
            return false;
        }
        return true;
    };
    const CompileEnd end
        = CompileInOrder(qsizetype(entries->size()), commandLine.jobs, steps, report);
    const bool stopped = end != CompileEnd::Done;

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
    if (end == CompileEnd::Interrupted)
        return Interruption::exitStatus();
    // With 10 scripts, 9 compiled and 1 failed, the status is 1 although the run reached its end;
    // scripts without a source do not raise it.
    return stopped || failed ? 1 : 0;
}

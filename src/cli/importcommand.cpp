#include "compilejobs.h"
#include "compilewaitnotice.h"
#include "interruption.h"
#include "report.h"
#include "scriptcommands.h"
#include "scriptcompile.h"
#include "scriptfilenames.h"
#include "scriptfolder.h"
#include "scriptstore.h"
#include "scripttable.h"

#include <map>

namespace {

// One script of the folder: its source file (or the mark of a Null source), and the file of
// its compiled bytes when there is one.
struct FolderScript
{
    QStringList files; // more than one: which is meant cannot be told
    QString dataFile;
};

struct Compiled
{
    QString name;
    std::optional<QString> source; // std::nullopt: a Null source, from a STEM.null
    QByteArray bytes;
};

// The source a file of the folder holds. A file without any CR was made with LF line ends
// (as on Linux): each LF is then a line end, as in text pasted into the code box. Any other
// file is read as export writes it, lone LFs and all.
QString sourceOfFile(QByteArray bytes)
{
    if (!bytes.contains('\r'))
        bytes.replace("\n", "\r\n");
    return SourceOfInput(bytes);
}

// `failed` also counts the files whose names are no script's. `stored` and `deleted` go back to
// zero when a batch is rolled back.
struct Counts
{
    qsizetype stored = 0;
    qsizetype unchanged = 0;
    qsizetype deleted = 0;
    qsizetype failed = 0;
};

} // namespace

int ImportCommand(ScriptTable &table, const CommandLine &commandLine)
{
    const QString &folder = commandLine.folder;
    QString error;
    const std::optional<FolderListing> listing = ListFolder(folder, &error);
    if (!listing) {
        Reporter(0, commandLine.quiet).error(error);
        return 1;
    }
    std::map<QString, FolderScript> scripts;
    QStringList strangers; // source files whose names are no script's
    for (const FolderFile &file : listing->files) {
        if (file.extension == QLatin1StringView(DataExtension)) {
            if (file.name)
                scripts[*file.name].dataFile = file.path;
        } else if (file.name) {
            scripts[*file.name].files << file.path;
        } else {
            strangers << file.path;
        }
    }
    std::erase_if(scripts, [](const auto &script) { return script.second.files.isEmpty(); });

    Reporter report(qsizetype(scripts.size()), commandLine.quiet);
    const CompileWaitNotice waitNotice(report);
    Counts counts;
    for (const QString &path : std::as_const(strangers)) {
        report.failure(FolderPath(folder, path), std::nullopt,
            QStringLiteral("not the file name of a script (see docs/scripts-as-files.md)"));
        ++counts.failed;
    }
    // Entries that may hold a script's file: like a stranger, each may be meant for a script
    // that would otherwise go.
    bool unread = false;
    for (const UnreadableEntry &entry : listing->unreadable) {
        report.failure(FolderPath(folder, entry.path), std::nullopt, entry.reason);
        strangers << entry.path;
        unread = true;
        ++counts.failed;
    }

    bool stopped = false;
    std::vector<Compiled> pending; // --all-or-nothing: stored once every file has compiled
    const bool dryRun = commandLine.dryRun;
    const auto store = [&](const Compiled &script) {
        const StoreResult result
            = StoreCompiled(table, script.name, script.source, script.bytes, dryRun);
        if (dryRun && (result == StoreResult::Stored || result == StoreResult::Deleted)) {
            report.result(QStringLiteral("would %1 %2")
                              .arg(result == StoreResult::Stored ? QStringLiteral("store")
                                                                 : QStringLiteral("delete"),
                                  Printable(script.name)));
        }
        switch (result) {
        case StoreResult::Stored:
            ++counts.stored;
            return;
        case StoreResult::Unchanged:
            ++counts.unchanged;
            return;
        case StoreResult::Deleted:
            ++counts.deleted;
            return;
        case StoreResult::Failed:
            break;
        }
        report.error(table.lastError());
        stopped = true;
    };

    // What was found of each script before its compile, for its turn in name order.
    struct Read
    {
        std::optional<ScriptProblem> problem; // the script fails with this, uncompiled
        QString problemAt; // the file the problem is told of, when not the script's own
        bool unread = false; // a file of the script could not be read
        QString source;
        QByteArray data; // a Null source's compiled bytes
    };
    std::vector<std::pair<const QString *, const FolderScript *>> order;
    for (const auto &entry : scripts)
        order.emplace_back(&entry.first, &entry.second);
    std::vector<Read> reads(order.size());

    CompileSteps steps;
    steps.name = [&](qsizetype i) { return *order[std::size_t(i)].first; };
    steps.prepare = [&](qsizetype i) {
        const FolderScript &script = *order[std::size_t(i)].second;
        Read &read = reads[std::size_t(i)];
        if (script.files.size() > 1) {
            QStringList paths;
            for (const QString &path : script.files)
                paths << FolderPath(folder, path);
            read.problem = ScriptProblem { std::nullopt,
                QStringLiteral("more than one file of one script: %1")
                    .arg(paths.join(QStringLiteral(", "))) };
            return CompileSteps::Prepared {};
        }
        const QString &path = script.files.front();
        QString why;
        if (path.endsWith(QLatin1StringView(NullExtension), Qt::CaseInsensitive)) {
            if (!script.dataFile.isEmpty()
                && !ReadFolderFile(folder, script.dataFile, &read.data, &why)) {
                read.problem = ScriptProblem { std::nullopt, why };
                read.problemAt = FolderPath(folder, script.dataFile);
                read.unread = true;
            }
            return CompileSteps::Prepared {};
        }
        QByteArray bytes;
        if (!ReadFolderFile(folder, path, &bytes, &why)) {
            read.problem = ScriptProblem { std::nullopt, why };
            read.unread = true;
            return CompileSteps::Prepared {};
        }
        read.source = sourceOfFile(bytes);
        read.problem = SourceProblem(read.source);
        if (read.problem)
            return CompileSteps::Prepared {};
        return CompileSteps::Prepared { read.source };
    };
    steps.finish = [&](qsizetype i, const ScriptCompile *compile) {
        const QString &name = *order[std::size_t(i)].first;
        const QString &path = order[std::size_t(i)].second->files.front();
        // Named as a compiler names its file, so that an editor's error list can open it.
        const QString where = FolderPath(folder, path);
        const Read read = std::move(reads[std::size_t(i)]);
        const auto fail = [&](std::optional<qint64> line, const QString &message) {
            report.failure(where, line, message);
            ++counts.failed;
            return true;
        };
        if (read.problem) {
            unread = unread || read.unread;
            if (!read.problemAt.isEmpty()) {
                report.failure(read.problemAt, std::nullopt, read.problem->message);
                ++counts.failed;
                return true;
            }
            return fail(read.problem->line, read.problem->message);
        }
        Compiled compiled { name, std::nullopt, read.data };
        if (path.endsWith(QLatin1StringView(NullExtension), Qt::CaseInsensitive)) {
            // Without its bytes beside it, a script the table holds without a source keeps
            // the bytes it has.
            const bool withBytes = !order[std::size_t(i)].second->dataFile.isEmpty();
            const std::optional<StoredScript> stored
                = withBytes ? std::nullopt : table.ReadScript(name);
            if (!withBytes && !stored) {
                report.error(table.lastError());
                stopped = true;
                return false;
            }
            if (!withBytes && stored->found && !stored->source) {
                ++counts.unchanged;
                return true;
            }
        } else if (compile->result == ScriptCompile::Stopped) {
            report.error(compile->problem.message);
            stopped = true;
            return false;
        } else if (compile->result == ScriptCompile::Failed) {
            return fail(compile->problem.line, compile->problem.message);
        } else {
            compiled = { name, read.source, compile->bytes };
        }
        if (commandLine.allOrNothing) {
            pending.push_back(std::move(compiled));
            return true;
        }
        store(compiled);
        return !stopped;
    };
    const CompileEnd end = CompileInOrder(qsizetype(order.size()), commandLine.jobs, steps, report);
    const bool interrupted = end == CompileEnd::Interrupted;
    stopped = stopped || interrupted;

    const bool allOrNothing = commandLine.allOrNothing;
    const bool storing = !stopped && !(allOrNothing && counts.failed);
    if (storing && allOrNothing && !dryRun && !table.BeginBatch()) {
        report.error(table.lastError());
        stopped = true;
    }
    if (!stopped && storing && allOrNothing) {
        for (const Compiled &compiled : pending) {
            store(compiled);
            if (stopped)
                break;
        }
    }
    // Only when every file was read as a script's: a file whose name is no script's may be
    // meant for a script that would otherwise go.
    if (!stopped && storing && commandLine.deleteMissing) {
        if (unread) {
            report.error(QStringLiteral("the scripts without a file are kept: some files could "
                                        "not be read as a script's"));
        } else if (!strangers.isEmpty()) {
            report.error(QStringLiteral(
                "the scripts without a file are kept: some file names are no script's"));
        } else if (const std::optional<std::vector<ScriptEntry>> stored = table.ListScripts()) {
            for (const ScriptEntry &entry : *stored) {
                if (scripts.count(entry.name))
                    continue;
                if (dryRun) {
                    report.result(QStringLiteral("would delete %1").arg(Printable(entry.name)));
                } else if (table.Store({ entry.name, QByteArray("", 0), {} }, // as Clear deletes
                               { ScriptChange::Import })
                    != StoreOutcome::Stored) {
                    report.error(table.lastError());
                    stopped = true;
                    break;
                }
                ++counts.deleted;
            }
        } else {
            report.error(table.lastError());
            stopped = true;
        }
    }
    if (allOrNothing && storing && !stopped && !dryRun && !table.CommitBatch()) {
        report.error(table.lastError());
        stopped = true;
    }
    if (allOrNothing && stopped) {
        table.RollbackBatch();
        counts.stored = counts.deleted = 0;
    }

    QString summary;
    if (allOrNothing && counts.failed) {
        summary = QStringLiteral("import: nothing stored: %1 of %2 failed")
                      .arg(QString::number(counts.failed),
                          Counted(qsizetype(scripts.size()) + strangers.size(), "file", "files"));
    } else if (allOrNothing && stopped) {
        summary = QStringLiteral("import: nothing stored");
    } else {
        const QString would = dryRun ? QStringLiteral("would be ") : QString();
        summary = QStringLiteral("import: %1: %2 %3stored, %4 unchanged, %5 failed")
                      .arg(Counted(qsizetype(scripts.size()) + strangers.size(), "file", "files"),
                          QString::number(counts.stored), would, QString::number(counts.unchanged),
                          QString::number(counts.failed));
        if (counts.deleted)
            summary += QStringLiteral(", %1 %2deleted").arg(QString::number(counts.deleted), would);
        if (stopped)
            summary += QStringLiteral("; stopped");
    }
    report.summary(summary);
    if (interrupted)
        return Interruption::exitStatus();
    return stopped || counts.failed ? 1 : 0;
}

#include "compilewaitnotice.h"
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
    QString source;
    QString bytes;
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

// What StoreCompiled would do, writing nothing (--dry-run).
StoreResult wouldStore(
    ScriptTable &table, const QString &name, const QString &source, const QString &compiled)
{
    const std::optional<ScriptRecord> stored = table.ReadScript(name);
    if (!stored)
        return StoreResult::Failed;
    const bool empty = source.isEmpty() && compiled.isEmpty();
    if (stored->found ? stored->source == source && stored->data == CompiledBytes(compiled) : empty)
        return StoreResult::Unchanged;
    return empty ? StoreResult::Deleted : StoreResult::Stored;
}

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
        const StoreResult result = dryRun
            ? wouldStore(table, script.name, script.source, script.bytes)
            : StoreCompiled(table, script.name, script.source, script.bytes);
        if (dryRun && (result == StoreResult::Stored || result == StoreResult::Deleted)) {
            report.result(QStringLiteral("would %1 %2")
                              .arg(result == StoreResult::Stored ? QStringLiteral("store")
                                                                 : QStringLiteral("delete"),
                                  Printable(script.name)));
        }
        switch (result) {
        case StoreResult::Stored:
            ++counts.stored;
            return u"stored";
        case StoreResult::Unchanged:
            ++counts.unchanged;
            return u"unchanged";
        case StoreResult::Deleted:
            ++counts.deleted;
            return u"deleted";
        case StoreResult::Failed:
            break;
        }
        report.error(table.lastError());
        stopped = true;
        return u"FAILED";
    };

    qsizetype index = 0;
    for (const auto &entry : scripts) {
        // Named, not bound: a lambda below may not capture a structured binding (clang 14).
        const QString &name = entry.first;
        const auto &script = entry.second;
        ++index;
        // Named as a compiler names its file, so that an editor's error list can open it.
        const QString where = FolderPath(folder, script.files.front());
        const auto fail = [&](std::optional<qint64> line, const QString &message) {
            report.failure(where, line, message);
            ++counts.failed;
            report.step(index, name, u"FAILED");
        };
        if (script.files.size() > 1) {
            QStringList paths;
            for (const QString &path : script.files)
                paths << FolderPath(folder, path);
            fail(std::nullopt,
                QStringLiteral("more than one file of one script: %1")
                    .arg(paths.join(QStringLiteral(", "))));
            continue;
        }
        const QString &path = script.files.front();
        if (path.endsWith(QLatin1StringView(NullExtension), Qt::CaseInsensitive)) {
            // StoreScript writes a source always; a Null one can only be kept as it is.
            QByteArray data;
            if (!script.dataFile.isEmpty()
                && !ReadFolderFile(folder, script.dataFile, &data, &error)) {
                report.failure(FolderPath(folder, script.dataFile), std::nullopt, error);
                ++counts.failed;
                unread = true;
                report.step(index, name, u"FAILED");
                continue;
            }
            const std::optional<ScriptRecord> stored = table.ReadScript(name);
            if (!stored) {
                report.error(table.lastError());
                stopped = true;
                break;
            }
            if (stored->found && !stored->source && stored->data == data) {
                ++counts.unchanged;
                report.step(index, name, u"unchanged");
            } else {
                fail(std::nullopt, QStringLiteral("a script without a source cannot be stored"));
            }
            continue;
        }

        QByteArray bytes;
        if (!ReadFolderFile(folder, path, &bytes, &error)) {
            fail(std::nullopt, error);
            unread = true;
            continue;
        }
        const QString source = sourceOfFile(bytes);
        if (const std::optional<ScriptProblem> problem = SourceProblem(source)) {
            fail(problem->line, problem->message);
            continue;
        }
        const ScriptCompile compile = CompileScript(source);
        if (compile.result == ScriptCompile::Stopped) {
            report.error(compile.problem.message);
            stopped = true;
            break;
        }
        if (compile.result == ScriptCompile::Failed) {
            fail(compile.problem.line, compile.problem.message);
            continue;
        }
        Compiled compiled { name, source, compile.bytes };
        if (commandLine.allOrNothing) {
            pending.push_back(std::move(compiled));
            report.step(index, name, u"compiled");
            continue;
        }
        const char16_t *status = store(compiled);
        if (stopped)
            break;
        report.step(index, name, status);
    }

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
                } else if (!table.StoreScript(entry.name + QChar(0) + QChar(0))) { // as Clear
                    // deletes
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
    return stopped || counts.failed ? 1 : 0;
}

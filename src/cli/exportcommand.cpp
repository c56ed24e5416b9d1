/*
 * Writes the table's scripts into a folder, each as a source file or a null mark, with a data file
 * when asked, then deals with files of scripts the table no longer holds. The folder is listed and
 * the table read before any script file is written, and both loops work from those two snapshots.
 * Script files change only through the write and remove lambdas, which in a dry run just report.
 * The set of written paths, in lower case, keeps later steps from removing a file this run wrote.
 * A failed write or removal stops the run, while a script with a problem is only counted.
 */
#include "exportcheck.h"
#include "report.h"
#include "scriptcommands.h"
#include "scriptcompile.h"
#include "scriptfilenames.h"
#include "scriptfolder.h"
#include "scripttable.h"
#include "storedtext.h"

#include <QDir>
#include <QMultiHash>
#include <QSet>

namespace {

struct Counts
{
    qsizetype exported = 0;
    qsizetype failed = 0;
    // Counts only files of scripts no longer stored; a replaced spelling or a file of the script's
    // other kind is not added.
    qsizetype removed = 0;
    qsizetype kept = 0; // files of scripts no longer stored, left in the folder
};

QString summaryOf(const Counts &counts, const QString &folder, bool stopped, bool dryRun)
{
    QString summary
        = QStringLiteral("export: %1 %2 %3")
              .arg(Counted(counts.exported, "script", "scripts"),
                  dryRun ? QStringLiteral("would be written to") : QStringLiteral("written to"),
                  folder);
    if (counts.failed)
        summary += QStringLiteral(", %1 failed").arg(counts.failed);
    if (counts.removed) {
        summary += QStringLiteral(", %1 %2").arg(
            Counted(counts.removed, "earlier file", "earlier files"),
            dryRun ? QStringLiteral("would be removed") : QStringLiteral("removed"));
    }
    if (counts.kept) {
        summary += QStringLiteral(", %1 of scripts no longer stored kept")
                       .arg(Counted(counts.kept, "file", "files"));
    }
    if (stopped)
        summary += QStringLiteral("; stopped");
    return summary;
}

} // namespace

int ExportCommand(ScriptTable &table, const CommandLine &commandLine)
{
    const QString &folder = commandLine.folder;
    const bool dryRun = commandLine.dryRun;
    if (!dryRun && !QDir().mkpath(folder)) {
        Reporter(0, commandLine.quiet)
            .error(QStringLiteral("%1: cannot make the folder").arg(folder));
        return 1;
    }
    QString error;
    // Only a dry run gets here without the folder, since mkpath made it otherwise; a missing
    // folder then counts as one with no files.
    const std::optional<FolderListing> before = QDir(folder).exists()
        ? ListFolder(folder, &error)
        : std::optional<FolderListing>(FolderListing {});
    // The whole table in one read: one snapshot, whatever another program commits meanwhile.
    const std::optional<std::vector<ScriptRecord>> records
        = before ? table.ReadAllScripts() : std::nullopt;
    // records is also empty when the listing failed, so before tells which of the two errors to
    // report.
    if (!records) {
        Reporter(0, commandLine.quiet).error(before ? table.lastError() : error);
        return 1;
    }
    Reporter progress(qsizetype(records->size()), commandLine.quiet);
    if (!dryRun && !RemoveLeftovers(folder, before->leftovers, &error)) {
        progress.error(error);
        return 1;
    }

    // A file of another spelling (case) of the same script is replaced by the one written,
    // on every file system.
    QMultiHash<QString, QString> onDisk;
    // The pointers lead into before->files, which must stay unchanged for as long as this map is
    // used.
    QHash<QString, const FolderFile *> byPath;
    for (const FolderFile &file : before->files) {
        onDisk.insert(file.path.toLower(), file.path);
        byPath.insert(file.path, &file);
    }
    QSet<QString> written; // in lower case
    const auto remove = [&](const QString &path) {
        if (dryRun) {
            progress.result(QStringLiteral("would remove %1").arg(FolderPath(folder, path)));
            return true;
        }
        return RemoveFolderFile(folder, path, &error);
    };
    // Other spellings go before the write: where the file system ignores case, removing Ab after
    // writing ab would delete the new file.
    const auto write = [&](const QString &path, const QByteArray &bytes) {
        for (const QString &other : onDisk.values(path.toLower())) {
            if (other != path && !remove(other))
                return false;
        }
        written.insert(path.toLower());
        if (dryRun) {
            progress.result(QStringLiteral("would write %1").arg(FolderPath(folder, path)));
            return true;
        }
        return WriteFolderFile(folder, path, bytes, &error);
    };

    Counts counts;
    bool stopped = false;
    qsizetype index = 0;
    QSet<QString> stored;
    for (const ScriptRecord &one : *records) {
        progress.progress(index++, one.name);
        // Noted before the checks that can fail, so that a failed script's files are not taken
        // below for those of a script no longer stored.
        stored.insert(one.name);
        const ScriptRecord *const record = &one;
        const QString stem = ScriptFileStem(record->name);
        const bool hasSource = record->source.has_value();
        const QString source = hasSource ? textOfUtf8(*record->source) : QString();
        const QString path = stem + QLatin1StringView(hasSource ? SourceExtension : NullExtension);
        std::optional<ScriptProblem> problem = hasSource ? SourceProblem(source) : std::nullopt;
        if (!problem
            && (!FolderPathFits(folder, path, &error)
                || !MakeFolderParts(folder, path, &error, !dryRun)))
            problem = ScriptProblem { std::nullopt, error };
        if (problem) {
            progress.failure(record->name, problem->line, problem->message);
            ++counts.failed;
            continue;
        }
        bool ok = write(path, hasSource ? CompilerInput(source) : QByteArray());
        // The script's other kind of file: an empty mark goes, a source goes only when it is
        // what an export wrote.
        const QString other = stem + QLatin1StringView(hasSource ? NullExtension : SourceExtension);
        // A path in written belongs to a script handled earlier in this run, so it is skipped;
        // after one failure the remaining spellings are passed over too.
        for (const QString &spelling : onDisk.values(other.toLower())) {
            if (!ok || written.contains(spelling.toLower()))
                continue;
            const std::vector<ScriptVersion> versions = KeptVersions(table, record->name);
            if (FileIsExported(folder, *byPath.value(spelling), versions))
                ok = remove(spelling);
            else
                progress.remark(QStringLiteral("%1: kept: not what an export of the script wrote")
                                    .arg(FolderPath(folder, spelling)));
        }
        // Without the option, a data file from an earlier export stays, since the last loop also
        // skips files of stored scripts.
        if (ok && commandLine.withData)
            ok = write(stem + QLatin1StringView(DataExtension), record->data);
        // error holds the message of the write or removal that failed, since no other is tried
        // once ok is false.
        if (!ok) {
            progress.error(error);
            stopped = true;
            break;
        }
        ++counts.exported;
    }

    // Files of scripts that the table no longer holds: an operator's work unless they are
    // what an export of the script wrote, and removed only when asked.
    for (const FolderFile &file : before->files) {
        if (stopped)
            break;
        // Files whose name is no script's are passed over without a word and are not counted.
        if (!file.name || stored.contains(*file.name) || written.contains(file.path.toLower()))
            continue;
        if (!commandLine.prune) {
            ++counts.kept;
            continue;
        }
        if (!FileIsExported(folder, file, KeptVersions(table, *file.name))) {
            progress.remark(QStringLiteral("%1: kept: not what an export of the script wrote")
                                .arg(FolderPath(folder, file.path)));
            ++counts.kept;
            continue;
        }
        if (!remove(file.path)) {
            progress.error(error);
            stopped = true;
            break;
        }
        // In a dry run the remove lambda has already reported the file.
        if (!dryRun)
            progress.remark(QStringLiteral("removed %1").arg(FolderPath(folder, file.path)));
        ++counts.removed;
    }

    progress.summary(summaryOf(counts, folder, stopped, dryRun));
    // Kept files do not make the exit status 1.
    return stopped || counts.failed ? 1 : 0;
}

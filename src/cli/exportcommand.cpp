/*
 * Writes the stored scripts into a folder as files, then removes the scripts' files there that
 * this run did not account for. The folder is listed before anything is written, and that listing
 * serves twice: to replace files whose paths differ only in case, and to find the leftovers at the
 * end. A script whose source has a problem is counted and the run goes on, while an error in
 * reading or writing ends it before the leftovers are looked at.
 */
#include "report.h"
#include "scriptcommands.h"
#include "scriptcompile.h"
#include "scriptfilenames.h"
#include "scriptfolder.h"
#include "scripttable.h"

#include <QDir>
#include <QMultiHash>
#include <QSet>

int ExportCommand(ScriptTable &table, const CommandLine &commandLine)
{
    const QString &folder = commandLine.folder;
    if (!QDir().mkpath(folder)) {
        Reporter(0, commandLine.quiet)
            .error(QStringLiteral("cannot make the folder '%1'").arg(folder));
        return 1;
    }
    QString error;
    const std::optional<std::vector<FolderFile>> before = ListFolderFiles(folder, &error);
    // The table is asked only when the folder could be listed, so `before` tells below which of
    // the two errors to report.
    const std::optional<std::vector<ScriptEntry>> entries
        = before ? table.ListScripts() : std::nullopt;
    if (!entries) {
        Reporter(0, commandLine.quiet).error(before ? table.lastError() : error);
        return 1;
    }

    // A file of another spelling (case) is replaced by the one written, on every file system.
    QMultiHash<QString, QString> onDisk;
    // Several paths can share one key, since a case-sensitive file system may hold both "Door" and
    // "door".
    for (const FolderFile &file : *before)
        onDisk.insert(file.path.toLower(), file.path);
    QSet<QString> written; // in lower case
    QSet<QString> kept; // names whose export failed: their earlier files stay
    const auto write = [&](const QString &path, const QByteArray &bytes) {
        // Other spellings go before the new file is written: where case does not count they are
        // the same file, and removing them afterwards would delete what was just written.
        for (const QString &other : onDisk.values(path.toLower())) {
            if (other != path && !RemoveFolderFile(folder, other, &error))
                return false;
        }
        written.insert(path.toLower());
        return WriteFolderFile(folder, path, bytes, &error);
    };

    Reporter progress(qsizetype(entries->size()), commandLine.quiet);
    qsizetype index = 0;
    qsizetype exported = 0;
    qsizetype failed = 0;
    for (const ScriptEntry &entry : *entries) {
        ++index;
        const std::optional<ScriptRecord> record = table.ReadScript(entry.name);
        if (!record) {
            progress.error(table.lastError());
            return 1;
        }
        // Deleted since the listing. It enters neither `written` nor `kept`, so its earlier files
        // are removed as leftovers below.
        if (!record->found) {
            progress.step(index, entry.name, u"gone");
            continue;
        }
        const QString stem = ScriptFileStem(record->name);
        bool ok = true;
        // A Null source and an empty one are different: Null leaves an empty file with an
        // extension of its own as its mark, an empty source gets an ordinary source file.
        if (!record->source) {
            ok = write(stem + QLatin1StringView(NullExtension), QByteArray());
        } else if (const std::optional<ScriptProblem> problem = SourceProblem(*record->source)) {
            progress.failure(record->name, problem->line, problem->message);
            kept.insert(record->name);
            ++failed;
            continue;
        } else {
            ok = write(stem + QLatin1StringView(SourceExtension), CompilerInput(*record->source));
        }
        if (ok && commandLine.withData)
            ok = write(stem + QLatin1StringView(DataExtension), record->data);
        if (!ok) {
            progress.error(error);
            return 1;
        }
        ++exported;
        progress.step(index, record->name, u"ok");
    }

    // What an earlier export wrote for scripts no longer stored, and compiled bytes that this
    // export did not write: the folder holds this export and nothing older.
    qsizetype removed = 0;
    // Files whose names are no script's have no `name` and are left alone.
    for (const FolderFile &file : *before) {
        if (!file.name || written.contains(file.path.toLower()) || kept.contains(*file.name))
            continue;
        if (!RemoveFolderFile(folder, file.path, &error)) {
            progress.error(error);
            return 1;
        }
        ++removed;
    }

    QString summary = QStringLiteral("export: %1 scripts written to %2").arg(exported).arg(folder);
    if (failed)
        summary += QStringLiteral(", %1 failed").arg(failed);
    if (removed)
        summary += QStringLiteral(", %1 earlier files removed").arg(removed);
    progress.summary(summary);
    return failed ? 1 : 0;
}

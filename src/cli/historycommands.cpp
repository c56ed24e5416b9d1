// The commands over the local history of replaced and deleted scripts: history, restore and
// history --export.
#include "historycommands.h"

#include "report.h"
#include "scriptcompile.h"
#include "scriptfilenames.h"
#include "scriptfolder.h"
#include "scripthistory.h"
#include "scripttable.h"

#include <QDir>

#include <cstdio>

namespace {

// An empty list is a success and means that nothing is kept; std::nullopt means the read failed
// and the error is already reported, so callers just return 1. Without a name, the versions of all
// scripts are asked for.
std::optional<std::vector<KeptVersion>> keptVersions(
    ScriptTable &table, const std::optional<QString> &name, Reporter &report)
{
    QString error;
    std::optional<std::vector<KeptVersion>> versions = table.history().versions(name, &error);
    if (!versions)
        report.error(error);
    return versions;
}

// Adds the UTC label without converting, so the time passed in has to be in UTC already.
QString timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
}

// Each version as export writes a script, in a folder of its number: DIR/1 holds the newest
// version of every script, DIR/2 the one before, and so on, so that `import DIR/1` puts back
// what the last changes replaced.
int exportVersions(const std::vector<KeptVersion> &versions, const CommandLine &commandLine)
{
    Reporter report(qsizetype(versions.size()), commandLine.quiet);
    if (!QDir().mkpath(commandLine.folder)) {
        report.error(QStringLiteral("cannot make the folder '%1'").arg(commandLine.folder));
        return 1;
    }
    qsizetype index = 0, written = 0, failed = 0;
    QString error;
    for (const KeptVersion &v : versions) {
        report.progress(index++, v.name);
        // Version 2 of a script goes to 2/STEM, where STEM is what ScriptFileStem gives; the
        // extensions are added below.
        const QString stem = QString::number(v.number) + QLatin1Char('/') + ScriptFileStem(v.name);
        // A name too long for the file system is told alone; the others are written.
        if (!FolderPathFits(
                commandLine.folder, stem + QLatin1StringView(SourceExtension), &error)) {
            report.failure(v.name, std::nullopt, error);
            ++failed;
            continue;
        }
        bool ok = true;
        // A Null source becomes an empty file, and its extension alone tells it from an empty
        // source.
        if (!v.source) {
            ok = WriteFolderFile(
                commandLine.folder, stem + QLatin1StringView(NullExtension), QByteArray(), &error);
        } else if (const std::optional<ScriptProblem> problem = SourceProblem(*v.source)) {
            report.failure(v.name, problem->line, problem->message);
            ++failed;
            continue;
        } else {
            ok = WriteFolderFile(commandLine.folder, stem + QLatin1StringView(SourceExtension),
                CompilerInput(*v.source), &error);
        }
        // The data file is written whether or not the command line asks for data, but only after
        // the source or mark went through.
        if (ok)
            ok = WriteFolderFile(
                commandLine.folder, stem + QLatin1StringView(DataExtension), v.data, &error);
        // A failed write ends the export at once with no summary, while the two failures above are
        // counted and the next version is tried.
        if (!ok) {
            report.error(error);
            return 1;
        }
        ++written;
    }
    QString summary = QStringLiteral("history: %1 kept %2 written to %3")
                          .arg(QString::number(written),
                              written == 1 ? QStringLiteral("version") : QStringLiteral("versions"),
                              commandLine.folder);
    if (failed)
        summary += QStringLiteral(", %1 failed").arg(failed);
    report.summary(summary);
    return failed ? 1 : 0;
}

// Through the same store as Ok, so that the version it replaces is kept in turn.
bool RestoreVersion(ScriptTable &table, const KeptVersion &version)
{
    // Any outcome but Stored counts as a failure; RestoreCommand then takes the reason from
    // table.lastError().
    return table.StoreText(version.name, version.source, version.data, { ScriptChange::Restore })
        == StoreOutcome::Stored;
}

} // namespace

int HistoryCommand(ScriptTable &table, const CommandLine &commandLine)
{
    Reporter report(0, commandLine.quiet);
    // A null QString stands for no name given; an empty but non-null one would still be looked up
    // as a name.
    const std::optional<QString> name
        = commandLine.scriptName.isNull() ? std::nullopt : std::optional(commandLine.scriptName);
    const std::optional<std::vector<KeptVersion>> versions = keptVersions(table, name, report);
    if (!versions)
        return 1;
    if (!commandLine.folder.isEmpty())
        return exportVersions(*versions, commandLine);
    QByteArray out;
    // One tab-separated line for each version, with the name in front only when all scripts are
    // listed. The sizes are UTF-16 units of the source and bytes of the data, and a Null source
    // shows 0, as an empty one does.
    for (const KeptVersion &v : *versions) {
        QStringList fields;
        if (!name)
            fields << Printable(v.name);
        fields << QString::number(v.number) << timeText(v.time) << Printable(v.user) << v.how
               << QString::number(v.source ? v.source->size() : 0)
               << QString::number(v.data.size());
        out += fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    // Goes straight to stdout, not through the Reporter, so the quiet option does not hide the
    // list.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

int RestoreCommand(ScriptTable &table, const CommandLine &commandLine)
{
    Reporter report(0, commandLine.quiet);
    const std::optional<std::vector<KeptVersion>> versions
        = keptVersions(table, commandLine.scriptName, report);
    if (!versions)
        return 1;
    // Without a number, version 1 is restored, the newest one kept.
    const qint64 number = commandLine.restoreVersion.value_or(1);
    const auto version = std::find_if(versions->begin(), versions->end(),
        [number](const KeptVersion &v) { return v.number == number; });
    if (version == versions->end()) {
        // Versions come newest first, so back() is the oldest: with 1 to 3 kept, asking for 5 is
        // answered with 3 as the oldest.
        report.error(versions->empty()
                ? QStringLiteral("no version of %1 is kept").arg(Printable(commandLine.scriptName))
                : QStringLiteral("no version %1 of %2 is kept (the oldest is %3)")
                      .arg(QString::number(number), Printable(commandLine.scriptName),
                          QString::number(versions->back().number)));
        return 1;
    }
    if (!RestoreVersion(table, *version)) {
        report.error(table.lastError());
        return 1;
    }
    // The number is from the list read before the store, which may itself have added a version.
    report.summary(QStringLiteral("restore: %1 is version %2 again (of %3, by %4, replaced by %5)")
                       .arg(Printable(version->name), QString::number(number),
                           timeText(version->time), Printable(version->user), version->how));
    return 0;
}

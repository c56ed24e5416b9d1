/*
 * Decides whether a file in an export folder matches a kept version of its script: KeptVersions
 * gathers the versions, and FileIsExported compares the file's bytes with what each would give. A
 * failed read on either side ends in false, so the caller keeps the file.
 */
#include "exportcheck.h"

#include "scriptcompile.h"
#include "scriptfilenames.h"
#include "scriptfolder.h"
#include "scripthistory.h"
#include "scripttable.h"

std::vector<ScriptVersion> KeptVersions(ScriptTable &table, const QString &name)
{
    // A history that cannot be read keeps every file, as one of none does.
    QString error;
    const std::optional<std::vector<KeptVersion>> kept = table.history().versions(name, &error);
    std::vector<ScriptVersion> versions;
    for (const KeptVersion &version : kept.value_or(std::vector<KeptVersion>()))
        versions.push_back({ version.source, version.data });
    return versions;
}

bool FileIsExported(
    const QString &folder, const FolderFile &file, const std::vector<ScriptVersion> &versions)
{
    if (versions.empty())
        return false;
    QByteArray bytes;
    QString error;
    if (!ReadFolderFile(folder, file.path, &bytes, &error))
        return false;
    for (const ScriptVersion &version : versions) {
        if (file.extension == QLatin1StringView(DataExtension) && bytes == version.data)
            return true;
        if (file.extension == QLatin1StringView(NullExtension) && !version.source
            && bytes.isEmpty())
            return true;
        // A source that SourceProblem rejects is not written by an export, so it cannot match;
        // others are compared in the form CompilerInput gives.
        if (file.extension == QLatin1StringView(SourceExtension) && version.source
            && !SourceProblem(*version.source) && bytes == CompilerInput(*version.source))
            return true;
    }
    return false;
}

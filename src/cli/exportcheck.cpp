#include "exportcheck.h"

#include "scriptcompile.h"
#include "scriptfilenames.h"
#include "scriptfolder.h"

std::vector<ScriptVersion> KeptVersions(ScriptTable &table, const QString &name)
{
    Q_UNUSED(table);
    Q_UNUSED(name);
    return {};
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
        if (file.extension == QLatin1StringView(SourceExtension) && version.source
            && !SourceProblem(*version.source) && bytes == CompilerInput(*version.source))
            return true;
    }
    return false;
}

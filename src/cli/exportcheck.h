#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class ScriptTable;
struct FolderFile;

// One version of a script as an export may have written it.
struct ScriptVersion
{
    std::optional<QString> source; // std::nullopt for a Null source
    QByteArray data;
};

// The versions of a script that this machine kept (the local history), newest first; none
// when it kept none.
std::vector<ScriptVersion> KeptVersions(ScriptTable &table, const QString &name);

// Whether the file's bytes are what an export of one of the versions wrote, so that removing
// it loses nothing that is not kept elsewhere. A file that cannot be read is not.
bool FileIsExported(
    const QString &folder, const FolderFile &file, const std::vector<ScriptVersion> &versions);

#pragma once

#include <QStringList>

// `restore NAME --version N` names a version, while everywhere else --version asks for the
// program's: after the word restore, the command's own option takes its place.
inline constexpr char RestoreVersionOption[] = "restore-version";
QStringList WithRestoreVersion(const QStringList &arguments);

#pragma once

#include <QString>

#include <optional>

// Script names as file names in a folder of scripts (export and import), safe on Windows,
// macOS and Linux, and reversible even on a file system that ignores case. See
// docs/scripts-as-files.md for the rule and examples.

// The extensions of a script's files, after the stem.
inline constexpr char SourceExtension[] = ".bas"; // the source
inline constexpr char DataExtension[] = ".bin"; // the compiled bytes (export --with-data)
inline constexpr char NullExtension[] = ".null"; // marks a script stored without a source

// The longest stem part: one folder or file name, its extension aside.
inline constexpr qsizetype MaxStemPart = 240;

// The stem of a script's files: its path in the folder, with '/' between folder names and
// without an extension. Only A-Z, a-z, 0-9, '-', '_', '+', '%' and '/' appear in it.
QString ScriptFileStem(const QString &name);

// The script whose stem this is, in any case of its letters; std::nullopt when no script
// name gives this stem.
std::optional<QString> ScriptNameOfStem(const QString &stem);

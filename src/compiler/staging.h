#pragma once

#include "fileapi.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <string_view>

// The compiler's two input files of a run, written in the working directory, and what it
// reads back. `listing` is the run's listing of it, made before either was written.

// Writes "script.bas": the lines of "norv.inc", each followed by CR LF, then the source's bytes
// (StageSource's) and CR LF. A CR LF pair or a lone CR ends an include line, a lone LF is a
// character of its line, and a last line without an end is a line too. Returns how many lines
// came from the include file.
std::int32_t stageScript(QByteArrayView source, const fileapi::Listing &listing);

inline constexpr char kBatchFile[] = "COMPILE.BAT";

// Writes kBatchFile, whose one line runs the compiler on "script.bas".
void stageBatchFile(const fileapi::Listing &listing);

// All bytes of the normal entry for `name` (fileapi::readFile), read straight into the array.
QByteArray readFileBytes(std::string_view name, const fileapi::Listing &listing);

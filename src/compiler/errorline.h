#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// What a compiler error line of the log says.
struct ErrorLine
{
    // Zero-based line of the editor text; none when the line carries no number.
    std::optional<std::int32_t> editorLine;
    QString message;
};

// The number a text begins with: blanks, tabs and line feeds anywhere are skipped, then an
// optional sign, digits with at most one '.', and an optional exponent (E or D). 0 when the
// text does not begin with a number.
double numericPrefix(const QString &text);

// Splits "N:message" at the first colon. The editor line is N (rounded down) less the lines
// of the include file that precede the source in the compiler's input, less 1. A number
// whose line falls outside the 32-bit range gives none.
ErrorLine parseErrorLine(const QString &logLine, std::int32_t includeLineCount);

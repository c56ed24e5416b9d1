/*
 * Turns the staged offset of an unmappable character into its line number.
 */
#include "codepagecheck.h"

#include "runcompiler.h"

std::optional<UnmappableCharacter> FirstUnmappable(
    QStringView text, const StagedSource &staged, char16_t lineBreak)
{
    if (staged.unmappable < 0)
        return std::nullopt;
    const QStringView before = text.first(staged.unmappable);
    const qsizetype breaks = lineBreak ? before.count(QChar(lineBreak)) : before.count(u"\r\n");
    return UnmappableCharacter { staged.unmappableCodePoint, int(breaks) + 1 };
}

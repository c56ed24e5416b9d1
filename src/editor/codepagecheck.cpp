/*
 * Turns the index of the first unmappable character into a line number.
 */
#include "codepagecheck.h"

#include "codepage.h"

std::optional<UnmappableCharacter> FirstUnmappable(QStringView text)
{
    const std::optional<codepage::Unmappable> found = codepage::firstUnmappable(
        { reinterpret_cast<const char16_t *>(text.data()), std::size_t(text.size()) });
    if (!found)
        return std::nullopt;
    const QStringView before = text.first(qsizetype(found->index));
    return UnmappableCharacter { found->codePoint, int(before.count(u"\r\n")) + 1 };
}

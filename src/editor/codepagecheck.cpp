#include "codepagecheck.h"

#include "runcompiler.h"

std::optional<UnmappableCharacter> FirstUnmappable(QStringView text, const StagedSource &staged)
{
    if (staged.unmappable < 0)
        return std::nullopt;
    const QStringView before = text.first(staged.unmappable);
    return UnmappableCharacter { staged.unmappableCodePoint, int(before.count(u"\r\n")) + 1 };
}

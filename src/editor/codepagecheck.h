#pragma once

#include <QStringView>

#include <optional>

struct StagedSource;

// A character of the editor's text that the compiler's code page has no byte for: staged, it
// would become "?", and the compiled script would differ from the source stored beside it.
struct UnmappableCharacter
{
    char32_t codePoint = 0; // a surrogate pair is one character; a lone surrogate is itself
    int line = 0; // from 1, as the code box shows lines: only a CR LF starts a new one
};

// The first such character of `text`, as its staging (StageSource) found it, or none when the
// code page holds it all. The text's lines end with CR LF, or with `lineBreak` when given.
std::optional<UnmappableCharacter> FirstUnmappable(
    QStringView text, const StagedSource &staged, char16_t lineBreak = 0);

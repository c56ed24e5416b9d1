#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The system's "ANSI" code page. Here it is Windows-1252, with its five unassigned bytes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) taken as the C1 controls of the same value, so every
// byte maps to exactly one character and back. A Windows build asks the system instead.
namespace codepage {

char16_t ansiToChar(unsigned char byte);

// The code page's default character '?' for a character without a mapping.
unsigned char charToAnsi(char16_t ch);

std::u16string fromAnsi(std::string_view bytes);

// As toAnsi, appending to `out`.
void appendAnsi(std::u16string_view text, std::string &out);

// A surrogate pair is one character without a mapping and becomes a single '?'.
inline std::string toAnsi(std::u16string_view text)
{
    std::string out;
    appendAnsi(text, out);
    return out;
}

// As toAnsi, into `out`, which has room for text.size() bytes; returns the end of what was
// written (before out + text.size() when the text holds surrogate pairs).
char *writeAnsi(std::u16string_view text, char *out);

// A character that the code page has no byte for: written, it would become '?'.
struct Unmappable
{
    std::size_t index = 0; // of its first unit in the text
    char32_t codePoint = 0; // a surrogate pair is one character; a lone surrogate is itself
};

// The first such character of `text`, or none when the code page holds it all ('?' itself
// has a byte).
inline std::optional<Unmappable> firstUnmappable(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            return Unmappable { i, 0x10000 + (char32_t(c - 0xD800) << 10) + (text[i + 1] - 0xDC00) };
        if (c < 0x80)
            continue; // every ANSI code page holds ASCII
        if (charToAnsi(c) == '?')
            return Unmappable { i, c };
    }
    return std::nullopt;
}

} // namespace codepage

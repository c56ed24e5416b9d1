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

// A character that the code page has no byte for: written, it would become '?'.
struct Unmappable
{
    std::size_t index = 0; // of its first unit in the text
    char32_t codePoint = 0; // a surrogate pair is one character; a lone surrogate is itself
};

// The one pair of converters between the code page's bytes and text; every other form is made
// with them. fromAnsi writes bytes.size() units to `out` (one character per byte) and returns
// their end.
char16_t *fromAnsi(std::string_view bytes, char16_t *out);
// toAnsi writes at most text.size() bytes to `out` and returns their end: each character its
// byte, '?' for one without (a surrogate pair is one character and one '?'). With `first`
// given, it is set to the first character without a byte, or none. With `lineBreak` given (a
// unit beyond ASCII, such as U+2029), each unit equal to it is a line break, written as CR LF:
// `out` then has room for one more byte per line break.
char *toAnsi(std::u16string_view text, char *out, std::optional<Unmappable> *first = nullptr,
    char16_t lineBreak = 0);

// The same characters as UTF-8, made from the bytes in one pass (no text between): `out` has
// room for ansiUtf8Size(bytes) bytes: one per ASCII byte, three per other. Returns the end of
// what was written.
std::size_t ansiUtf8Size(std::string_view bytes);
char *ansiToUtf8(std::string_view bytes, char *out);

inline std::u16string fromAnsi(std::string_view bytes)
{
    std::u16string text(bytes.size(), u'\0');
    fromAnsi(bytes, text.data());
    return text;
}

inline std::string toAnsi(std::u16string_view text)
{
    std::string bytes(text.size(), '\0');
    bytes.resize(std::size_t(toAnsi(text, bytes.data()) - bytes.data()));
    return bytes;
}

// The first character of `text` without a byte, or none when the code page holds it all ('?'
// itself has a byte).
inline std::optional<Unmappable> firstUnmappable(std::u16string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            return Unmappable { i,
                0x10000 + (char32_t(c - 0xD800) << 10) + (text[i + 1] - 0xDC00) };
        if (c < 0x80)
            continue; // every ANSI code page holds ASCII
        if (charToAnsi(c) == '?')
            return Unmappable { i, c };
    }
    return std::nullopt;
}

} // namespace codepage

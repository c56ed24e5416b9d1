/*
 * Converts between code page bytes and UTF-16, using a table for 0x80 to 0x9F and the same number
 * elsewhere. Each byte becomes one unit that maps back to it, so binary data survives fromAnsi()
 * followed by toAnsi(). The other direction can lose text, as characters outside the page become
 * '?'.
 */
#include "compiler/codepage.h"

#include <array>

namespace codepage {
namespace {

// Bytes 0x80 to 0x9F; the rest of the page equals Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

constexpr char16_t kDefault = u'?';

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

} // namespace

char16_t ansiToChar(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : char16_t(byte);
}

unsigned char charToAnsi(char16_t ch)
{
    // U+0080 to U+009F must go through the table: U+0081 is in it and gives 0x81, but U+0080 is
    // not and gives '?'.
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return static_cast<unsigned char>(ch);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == ch)
            return static_cast<unsigned char>(0x80 + i);
    }
    return static_cast<unsigned char>(kDefault);
}

std::u16string fromAnsi(std::string_view bytes)
{
    std::u16string text(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        text[i] = ansiToChar(static_cast<unsigned char>(bytes[i]));
    return text;
}

void appendAnsi(std::u16string_view text, std::string &out)
{
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // Skips the low half, so that a pair gives one '?' and not two.
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
            ++i;
        out.push_back(static_cast<char>(charToAnsi(c)));
    }
}

std::string toAnsi(std::u16string_view text)
{
    std::string out;
    appendAnsi(text, out);
    return out;
}

} // namespace codepage

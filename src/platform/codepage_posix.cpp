#include "codepage.h"

#include <algorithm>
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

constexpr unsigned char kDefault = '?';

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Whether the next kBlock units are all ASCII: a fixed count without an early exit, which the
// compiler checks and copies in vector registers. A source is mostly ASCII.
constexpr std::size_t kBlock = 32;

bool blockIsAscii(const char16_t *in)
{
    char16_t any = 0;
    for (std::size_t i = 0; i < kBlock; ++i)
        any |= in[i];
    return any < 0x80;
}

// After a character beyond ASCII, units are taken one by one, without a block's check, until
// a block's worth of ASCII units in a row: such characters come together (compiled bytes read
// as text are half of them).
constexpr std::size_t kRun = kBlock;

constexpr char16_t charOf(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : char16_t(byte);
}

// Each UTF-16 unit's byte, 0 for a unit without one (U+0000 itself is byte 0): one load per
// character, where a search among the page's characters above U+00FF would branch on each.
constexpr std::array<unsigned char, 0x10000> kToAnsi = [] {
    std::array<unsigned char, 0x10000> table {};
    for (unsigned byte = 1; byte <= 0xFF; ++byte)
        table[charOf(static_cast<unsigned char>(byte))] = static_cast<unsigned char>(byte);
    return table;
}();

} // namespace

char16_t ansiToChar(unsigned char byte)
{
    return charOf(byte);
}

unsigned char charToAnsi(char16_t ch)
{
    const unsigned char byte = kToAnsi[ch];
    return byte != 0 || ch == 0 ? byte : kDefault;
}

char16_t *fromAnsi(std::string_view bytes, char16_t *out)
{
    for (const char byte : bytes)
        *out++ = ansiToChar(static_cast<unsigned char>(byte));
    return out;
}

char *toAnsi(
    std::u16string_view text, char *out, std::optional<Unmappable> *first, char16_t lineBreak)
{
    if (first)
        first->reset();
    const std::size_t size = text.size();
    const char16_t *const in = text.data();
    std::size_t i = 0;
    while (i < size) {
        if (size - i >= kBlock && blockIsAscii(in + i)) {
            for (std::size_t k = 0; k < kBlock; ++k)
                out[k] = static_cast<char>(in[i + k]);
            out += kBlock;
            i += kBlock;
            continue;
        }
        const char16_t c = in[i];
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c == lineBreak) {
            *out++ = '\r';
            *out++ = '\n';
            ++i;
            continue;
        }
        // A character beyond ASCII: unit by unit until kRun ASCII units in a row.
        for (std::size_t ascii = 0; i < size && ascii < kRun; ++i) {
            const char16_t u = in[i];
            if (u < 0x80) {
                *out++ = static_cast<char>(u);
                ++ascii;
                continue;
            }
            ascii = 0;
            if (u == lineBreak) {
                *out++ = '\r';
                *out++ = '\n';
                continue;
            }
            const unsigned char mapped = kToAnsi[u];
            if (mapped != 0) {
                *out++ = static_cast<char>(mapped);
                continue;
            }
            char32_t codePoint = u;
            const std::size_t at = i;
            if (isHighSurrogate(u) && i + 1 < size && isLowSurrogate(in[i + 1]))
                codePoint = 0x10000 + (char32_t(u - 0xD800) << 10) + (in[++i] - 0xDC00);
            if (first && !*first)
                *first = Unmappable { at, codePoint };
            *out++ = static_cast<char>(kDefault);
        }
    }
    return out;
}

} // namespace codepage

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

// Whether the next `n` units are all ASCII. A fixed count of units without an early exit, so
// the compiler checks and copies them in vector registers: a source is mostly ASCII, and at
// the staging benchmark's 5 MB a unit-by-unit loop alone took longer than the rest of the run.
constexpr std::size_t kBlock = 32;

bool blockIsAscii(const char16_t *in)
{
    char16_t any = 0;
    for (std::size_t i = 0; i < kBlock; ++i)
        any |= in[i];
    return any < 0x80;
}

} // namespace

char16_t ansiToChar(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : char16_t(byte);
}

unsigned char charToAnsi(char16_t ch)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return static_cast<unsigned char>(ch);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == ch)
            return static_cast<unsigned char>(0x80 + i);
    }
    return kDefault;
}

char16_t *fromAnsi(std::string_view bytes, char16_t *out)
{
    for (const char byte : bytes)
        *out++ = ansiToChar(static_cast<unsigned char>(byte));
    return out;
}

char *toAnsi(std::u16string_view text, char *out, std::optional<Unmappable> *first)
{
    const char16_t *const begin = text.data();
    const char16_t *in = begin;
    const char16_t *const end = in + text.size();
    if (first)
        first->reset();
    while (in != end) {
        if (std::size_t(end - in) >= kBlock && blockIsAscii(in)) {
            for (std::size_t i = 0; i < kBlock; ++i)
                out[i] = static_cast<char>(in[i]);
            in += kBlock;
            out += kBlock;
            continue;
        }
        // A block (or the rest) unit by unit; a pair may end one unit past it.
        const char16_t *const stop = in + std::min<std::size_t>(kBlock, std::size_t(end - in));
        while (in < stop) {
            const char16_t *const at = in;
            const char16_t c = *in++;
            char32_t codePoint = c;
            if (isHighSurrogate(c) && in != end && isLowSurrogate(*in))
                codePoint = 0x10000 + (char32_t(c - 0xD800) << 10) + (*in++ - 0xDC00);
            const unsigned char byte = codePoint > 0xFFFF ? kDefault : charToAnsi(c);
            if (byte == kDefault && c != kDefault && first && !*first)
                *first = Unmappable { std::size_t(at - begin), codePoint };
            *out++ = static_cast<char>(byte);
        }
    }
    return out;
}

} // namespace codepage

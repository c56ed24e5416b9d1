#include "codepage.h"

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

} // namespace

char16_t ansiToChar(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : char16_t(byte);
}

unsigned char charToAnsi(char16_t ch)
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return static_cast<unsigned char>(ch);
    switch (ch) { // kHigh the other way
    case 0x20AC:
        return 0x80;
    case 0x0081:
        return 0x81;
    case 0x201A:
        return 0x82;
    case 0x0192:
        return 0x83;
    case 0x201E:
        return 0x84;
    case 0x2026:
        return 0x85;
    case 0x2020:
        return 0x86;
    case 0x2021:
        return 0x87;
    case 0x02C6:
        return 0x88;
    case 0x2030:
        return 0x89;
    case 0x0160:
        return 0x8A;
    case 0x2039:
        return 0x8B;
    case 0x0152:
        return 0x8C;
    case 0x008D:
        return 0x8D;
    case 0x017D:
        return 0x8E;
    case 0x008F:
        return 0x8F;
    case 0x0090:
        return 0x90;
    case 0x2018:
        return 0x91;
    case 0x2019:
        return 0x92;
    case 0x201C:
        return 0x93;
    case 0x201D:
        return 0x94;
    case 0x2022:
        return 0x95;
    case 0x2013:
        return 0x96;
    case 0x2014:
        return 0x97;
    case 0x02DC:
        return 0x98;
    case 0x2122:
        return 0x99;
    case 0x0161:
        return 0x9A;
    case 0x203A:
        return 0x9B;
    case 0x0153:
        return 0x9C;
    case 0x009D:
        return 0x9D;
    case 0x017E:
        return 0x9E;
    case 0x0178:
        return 0x9F;
    default:
        return kDefault;
    }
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
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.size() - i >= kBlock && blockIsAscii(text.data() + i)) {
            for (std::size_t k = 0; k < kBlock; ++k)
                out[k] = static_cast<char>(text[i + k]);
            out += kBlock;
            i += kBlock - 1;
            continue;
        }
        const char16_t c = text[i];
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
            continue;
        }
        if (c == lineBreak) {
            *out++ = '\r';
            *out++ = '\n';
            continue;
        }
        char32_t codePoint = c;
        const std::size_t at = i;
        if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
            codePoint = 0x10000 + (char32_t(c - 0xD800) << 10) + (text[++i] - 0xDC00);
        const unsigned char byte = codePoint > 0xFFFF ? kDefault : charToAnsi(c);
        if (byte == kDefault && first && !*first)
            *first = Unmappable { at, codePoint };
        *out++ = static_cast<char>(byte);
    }
    return out;
}

} // namespace codepage

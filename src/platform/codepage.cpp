#include "codepage.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

constexpr std::array<char16_t, 256> makeToChar()
{
    std::array<char16_t, 256> table {};
    for (std::size_t b = 0; b < 256; ++b)
        table[b] = b >= 0x80 && b <= 0x9F ? kHigh[b - 0x80] : char16_t(b);
    return table;
}

constexpr std::array<char16_t, 256> kToChar = makeToChar();

// The reverse mapping in two levels: the character's high byte picks one of a few pages of
// 256 bytes (page 0 maps every character of it to '?'), its low byte the byte in that page.
constexpr std::size_t kPageCount = 6;

struct FromChar
{
    std::array<unsigned char, 256> pageOf {};
    std::array<std::array<unsigned char, 256>, kPageCount> pages {};
};

constexpr FromChar makeFromChar()
{
    FromChar t;
    for (auto &page : t.pages)
        page.fill(static_cast<unsigned char>(kDefault));
    std::size_t used = 1;
    auto pageFor = [&t, &used](char16_t ch) -> std::array<unsigned char, 256> & {
        unsigned char &index = t.pageOf[ch >> 8];
        if (index == 0)
            index = static_cast<unsigned char>(used++);
        return t.pages[index];
    };
    for (std::size_t b = 0; b < 256; ++b) {
        const char16_t ch = kToChar[b];
        pageFor(ch)[ch & 0xFF] = static_cast<unsigned char>(b);
    }
    return t;
}

constexpr FromChar kFromChar = makeFromChar();
static_assert(
    kFromChar.pageOf[0x00] != 0 && kFromChar.pageOf[0x21] != 0 && kFromChar.pageOf[0xD8] == 0,
    "the pages of the reverse mapping");

inline unsigned char lookUp(char16_t ch)
{
    return kFromChar.pages[kFromChar.pageOf[ch >> 8]][ch & 0xFF];
}

// Four UTF-16 units, as a little-endian 64-bit word, packed into their four low bytes.
std::uint32_t packLowBytes(std::uint64_t units)
{
    units = (units | (units >> 8)) & 0x0000FFFF0000FFFFull;
    return static_cast<std::uint32_t>(units | (units >> 16));
}

} // namespace

char16_t ansiToChar(unsigned char byte)
{
    return kToChar[byte];
}

unsigned char charToAnsi(char16_t ch)
{
    return lookUp(ch);
}

std::u16string fromAnsi(std::string_view bytes)
{
    std::u16string text(bytes.size(), u'\0');
    char16_t *out = text.data();
    for (const char byte : bytes)
        *out++ = kToChar[static_cast<unsigned char>(byte)];
    return text;
}

char *writeAnsi(std::u16string_view text, char *out)
{
    const char16_t *in = text.data();
    const char16_t *const end = in + text.size();
    for (;;) {
#if defined(__SSE2__)
        // Sixteen units a step: packed to their low bytes, which is their byte for ASCII and
        // the rest of Latin-1 but 0x80-0x9F; the others are then looked up one by one. A
        // surrogate, which may end up sharing a byte with its pair, stops the steps.
        const __m128i highByte = _mm_set1_epi16(static_cast<short>(0xFF00));
        const __m128i c1Bits = _mm_set1_epi16(static_cast<short>(0xFFE0));
        const __m128i c1 = _mm_set1_epi16(0x0080);
        const __m128i surrogateBits = _mm_set1_epi16(static_cast<short>(0xF800));
        const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
        const __m128i zero = _mm_setzero_si128();
        const __m128i ones = _mm_set1_epi8(-1);
        auto notItsLowByte = [&](__m128i units) {
            const __m128i above
                = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_and_si128(units, highByte), zero), ones);
            return _mm_or_si128(above, _mm_cmpeq_epi16(_mm_and_si128(units, c1Bits), c1));
        };
        const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
        while (end - in >= 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 8));
            const __m128i high = _mm_and_si128(_mm_or_si128(a, b), nonAscii);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) == 0xFFFF) {
                // All ASCII, as most of a source is.
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(a, b));
                in += 16;
                out += 16;
                continue;
            }
            const __m128i surrogates
                = _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(a, surrogateBits), surrogate),
                    _mm_cmpeq_epi16(_mm_and_si128(b, surrogateBits), surrogate));
            if (_mm_movemask_epi8(surrogates) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(a, b));
            auto others
                = unsigned(_mm_movemask_epi8(_mm_packs_epi16(notItsLowByte(a), notItsLowByte(b))));
            while (others != 0) {
                const int at = std::countr_zero(others);
                out[at] = static_cast<char>(lookUp(in[at]));
                others &= others - 1;
            }
            in += 16;
            out += 16;
        }
#endif
        // Source text is mostly ASCII: eight units a step while they all are.
        if constexpr (std::endian::native == std::endian::little) {
            while (end - in >= 8) {
                std::uint64_t a;
                std::uint64_t b;
                std::memcpy(&a, in, 8);
                std::memcpy(&b, in + 4, 8);
                if (((a | b) & 0xFF80FF80FF80FF80ull) != 0)
                    break;
                const std::uint32_t low = packLowBytes(a);
                const std::uint32_t high = packLowBytes(b);
                std::memcpy(out, &low, 4);
                std::memcpy(out + 4, &high, 4);
                in += 8;
                out += 8;
            }
        }
        // Up to the next step one unit at a time.
        const char16_t *const stop = end - in > 16 ? in + 16 : end;
        if (in == end)
            return out;
        while (in < stop) {
            const char16_t c = *in++;
            if (isHighSurrogate(c) && in != end && isLowSurrogate(*in))
                ++in;
            *out++ = static_cast<char>(lookUp(c));
        }
    }
}

void appendAnsi(std::u16string_view text, std::string &out)
{
    const std::size_t start = out.size();
    out.resize(start + text.size());
    char *const end = writeAnsi(text, out.data() + start);
    out.resize(std::size_t(end - out.data()));
}

std::string toAnsi(std::u16string_view text)
{
    std::string out;
    appendAnsi(text, out);
    return out;
}

} // namespace codepage

#include "codepage.h"

#include <cstdint>
#include <cstring>

// What is the same on every system: the code page's bytes as UTF-8, from each byte's character.
namespace codepage {
namespace {

// The length of the run of ASCII bytes at `p`: a word of eight at a time, since a source is
// mostly ASCII between its few other characters.
std::size_t asciiRun(const char *p, const char *end)
{
    const char *const start = p;
    constexpr std::uint64_t HighBits = 0x8080808080808080u;
    for (std::uint64_t word = 0; end - p >= 8; p += 8) {
        std::memcpy(&word, p, 8);
        if (word & HighBits)
            break;
    }
    while (p < end && static_cast<unsigned char>(*p) < 0x80)
        ++p;
    return std::size_t(p - start);
}

} // namespace

std::size_t ansiUtf8Size(std::string_view bytes)
{
    // Counted without a branch, so the compiler takes many bytes at once. Each character of a
    // one-byte page is on the first plane: at most three bytes of UTF-8.
    std::size_t beyondAscii = 0;
    for (const char byte : bytes)
        beyondAscii += static_cast<unsigned char>(byte) >> 7;
    return bytes.size() + 2 * beyondAscii;
}

char *ansiToUtf8(std::string_view bytes, char *out)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        const std::size_t run = asciiRun(p, end);
        std::memcpy(out, p, run);
        out += run;
        p += run;
        if (p == end)
            break;
        const char16_t c = ansiToChar(static_cast<unsigned char>(*p++));
        if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
        } else {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace codepage

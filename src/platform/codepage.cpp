#include "codepage.h"

// What is the same on every system: the code page's bytes as UTF-8, from each byte's character.
namespace codepage {
namespace {

std::size_t utf8Length(char16_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

} // namespace

std::size_t ansiUtf8Size(std::string_view bytes)
{
    // Counted without a branch, so the compiler takes many bytes at once: a source is mostly
    // ASCII, and then its bytes are their UTF-8 already.
    std::size_t beyondAscii = 0;
    for (const char byte : bytes)
        beyondAscii += static_cast<unsigned char>(byte) >> 7;
    if (beyondAscii == 0)
        return bytes.size();
    std::size_t size = 0;
    for (const char byte : bytes)
        size += utf8Length(ansiToChar(static_cast<unsigned char>(byte)));
    return size;
}

char *ansiToUtf8(std::string_view bytes, char *out)
{
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80) {
            *out++ = byte;
            continue;
        }
        // Never a surrogate: every character of a one-byte page is on the first plane.
        const char16_t c = ansiToChar(b);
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

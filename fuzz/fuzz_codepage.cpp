// The code page both ways: every byte is one character and back; a text written and read
// again is the text, but for characters without a mapping, which become '?'.
#include "codepage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::u16string text = codepage::fromAnsi(bytes);
    if (text.size() != bytes.size() || codepage::toAnsi(text) != bytes)
        std::abort();

    // The same bytes as UTF-16 units (any units, lone surrogates included).
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    const std::string ansi = codepage::toAnsi(units);
    if (ansi.size() > units.size())
        std::abort();
    const std::u16string back = codepage::fromAnsi(ansi);
    std::size_t j = 0;
    for (std::size_t i = 0; i < units.size(); ++i, ++j) {
        const char16_t c = units[i];
        const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()
            && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
        if (pair)
            ++i;
        if (j >= back.size() || (back[j] != c && back[j] != u'?'))
            std::abort();
    }
    if (j != back.size())
        std::abort();
    return 0;
}

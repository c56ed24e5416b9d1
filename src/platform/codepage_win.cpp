#include "codepage.h"

#include "win32.h"

#include <algorithm>
#include <array>
#include <climits>

// On Windows the "ANSI" code page is the system's own, asked through the conversion functions.
// Everything here counts one byte per character, as the compiled bytes and the text files do;
// where the system's code page is not a one-byte page (a DBCS page, or UTF-8 set as the
// system's page) the tool uses Windows-1252, as it does on systems without a code page.
namespace codepage {
namespace {

constexpr char kDefault = '?';

bool isSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}
bool isHighSurrogate(char16_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

UINT pickCodePage()
{
    CPINFO info {};
    if (GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1)
        return CP_ACP;
    return 1252;
}

struct Tables
{
    UINT codePage = CP_ACP;
    std::array<char16_t, 256> toChar {};
    std::array<unsigned char, 0x10000> fromChar {};
};

// Asked of the system once: the 256 characters of the bytes, and the byte of every character.
const Tables &tables()
{
    static const Tables t = [] {
        Tables made;
        made.codePage = pickCodePage();
        char bytes[256];
        for (int b = 0; b < 256; ++b)
            bytes[b] = char(b);
        wchar_t chars[256] {};
        MultiByteToWideChar(made.codePage, 0, bytes, 256, chars, 256);
        for (int b = 0; b < 256; ++b)
            made.toChar[std::size_t(b)] = char16_t(chars[b]);
        // Every unit but the surrogates, in one call; the surrogates have no byte.
        std::wstring units;
        units.reserve(0x10000 - 0x800);
        for (unsigned u = 0; u < 0x10000; ++u) {
            if (!isSurrogate(char16_t(u)))
                units += wchar_t(u);
        }
        std::string out(units.size(), kDefault);
        WideCharToMultiByte(made.codePage, WC_NO_BEST_FIT_CHARS, units.data(), int(units.size()),
            out.data(), int(out.size()), &kDefault, nullptr);
        made.fromChar.fill(static_cast<unsigned char>(kDefault));
        std::size_t at = 0;
        for (unsigned u = 0; u < 0x10000; ++u) {
            if (!isSurrogate(char16_t(u)))
                made.fromChar[u] = static_cast<unsigned char>(out[at++]);
        }
        return made;
    }();
    return t;
}

// A run without surrogates, converted by the system. Every character without a byte of its own
// becomes the default given, '?': no best fit ("e" for "é" would change the script), and not
// the code page's own default character, so the result is the same on every system.
char *convertRun(const char16_t *in, std::size_t size, char *out)
{
    const UINT codePage = tables().codePage;
    while (size > 0) {
        const int n = int(std::min<std::size_t>(size, INT_MAX / 2));
        const int written = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS,
            reinterpret_cast<const wchar_t *>(in), n, out, n, &kDefault, nullptr);
        if (written != n) {
            // Not expected of a one-byte page; one character at a time then, by the table.
            for (int i = 0; i < n; ++i)
                out[i] = static_cast<char>(tables().fromChar[in[i]]);
        }
        in += n;
        out += n;
        size -= std::size_t(n);
    }
    return out;
}

} // namespace

char16_t ansiToChar(unsigned char byte)
{
    return tables().toChar[byte];
}

unsigned char charToAnsi(char16_t ch)
{
    return tables().fromChar[ch];
}

char16_t *fromAnsi(std::string_view bytes, char16_t *out)
{
    const UINT codePage = tables().codePage;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int n = int(std::min<std::size_t>(bytes.size() - done, INT_MAX / 2));
        const int written = MultiByteToWideChar(
            codePage, 0, bytes.data() + done, n, reinterpret_cast<wchar_t *>(out + done), n);
        if (written != n) {
            for (int i = 0; i < n; ++i)
                out[done + std::size_t(i)]
                    = tables().toChar[static_cast<unsigned char>(bytes[done + std::size_t(i)])];
        }
        done += std::size_t(n);
    }
    return out + bytes.size();
}

char *toAnsi(
    std::u16string_view text, char *out, std::optional<Unmappable> *first, char16_t lineBreak)
{
    if (lineBreak != 0) {
        // Line by line: the system converts the text between the breaks.
        if (first)
            first->reset();
        std::size_t from = 0;
        for (std::size_t i = 0;; ++i) {
            if (i < text.size() && text[i] != lineBreak)
                continue;
            std::optional<Unmappable> inLine;
            out = toAnsi(text.substr(from, i - from), out, first ? &inLine : nullptr);
            if (first && inLine && !*first)
                *first = Unmappable { from + inLine->index, inLine->codePoint };
            if (i == text.size())
                return out;
            *out++ = '\r';
            *out++ = '\n';
            from = i + 1;
        }
    }
    if (first)
        *first = firstUnmappable(text);
    // The system would give a '?' for each half of a surrogate pair: the runs between
    // surrogates go to it, and each pair (or lone half) becomes one '?' here.
    const char16_t *in = text.data();
    const char16_t *const end = in + text.size();
    while (in != end) {
        const char16_t *const stop = std::find_if(in, end, isSurrogate);
        out = convertRun(in, std::size_t(stop - in), out);
        in = stop;
        if (in == end)
            break;
        if (isHighSurrogate(*in) && in + 1 != end && isLowSurrogate(in[1]))
            ++in;
        ++in;
        *out++ = kDefault;
    }
    return out;
}

} // namespace codepage

#include "staging.h"

#include "codepage.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

constexpr std::u16string_view kCommand = u"NORV SCRIPT.BAS SCRIPT.ASM SCRIPT.BIN SCRIPT.LOG";

std::u16string_view view(const QString &text)
{
    return { reinterpret_cast<const char16_t *>(text.constData()), std::size_t(text.size()) };
}

struct LineEnds
{
    std::size_t crs = 0;
    std::size_t crLfs = 0;
};

// One pass, each byte seen with the one before it. Counted in runs of 240 bytes (a multiple of
// sixteen below 256) with byte-sized counters, which the compiler turns into vector code: a
// 5 MB include (the staging benchmark's) is counted in a quarter of a millisecond, where
// wider counters take three times as long.
LineEnds countLineEnds(std::string_view bytes)
{
    LineEnds ends;
    const auto *const p = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    if (n > 0 && p[0] == '\r')
        ++ends.crs;
    for (std::size_t i = 1; i < n;) {
        const std::size_t stop = std::min<std::size_t>(n, i + 240);
        unsigned char crs = 0;
        unsigned char crLfs = 0;
        for (; i < stop; ++i) {
            crs += p[i] == '\r';
            crLfs += (p[i] == '\n') & (p[i - 1] == '\r');
        }
        ends.crs += crs;
        ends.crLfs += crLfs;
    }
    return ends;
}

// The bytes with an LF after every lone CR, in a string of `capacity`.
std::string endLoneCrs(std::string_view bytes, std::size_t capacity)
{
    std::string ended;
    ended.reserve(capacity);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        ended += bytes[i];
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
            ended += '\n';
    }
    return ended;
}

} // namespace

std::int32_t stageScript(const QString &source, const fileapi::Listing &listing)
{
    const std::u16string_view text = view(source);
    // The include's bytes are copied as they are: each byte is one character of the code page
    // and back, so only the line ends change. Read with room for the source after them.
    fileapi::Bytes staged = fileapi::readFileBytes("norv.inc", listing, text.size() + 4);
    const std::string_view include(staged.data.get(), staged.size);
    const LineEnds ends = countLineEnds(include);
    const bool lastUnended
        = !include.empty() && include.back() != '\r' && !include.ends_with("\r\n");
    const auto includeLines = std::int32_t(ends.crs + (lastUnended ? 1 : 0));
    if (ends.crs != ends.crLfs) {
        std::string bytes = endLoneCrs(include, staged.capacity + ends.crs - ends.crLfs);
        if (lastUnended)
            bytes += "\r\n";
        codepage::appendAnsi(text, bytes);
        bytes += "\r\n";
        fileapi::writeFile("script.bas", bytes, listing);
        return includeLines;
    }
    char *end = staged.data.get() + staged.size;
    if (lastUnended)
        end = std::copy_n("\r\n", 2, end);
    end = std::copy_n("\r\n", 2, codepage::writeAnsi(text, end));
    fileapi::writeFile("script.bas",
        std::string_view(staged.data.get(), std::size_t(end - staged.data.get())), listing);
    return includeLines;
}

void stageBatchFile(const fileapi::Listing &listing)
{
    fileapi::writeTextLines(kBatchFile, { kCommand }, listing);
}

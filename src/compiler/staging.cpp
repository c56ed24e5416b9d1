#include "staging.h"

#include <string_view>
#include <vector>

namespace {

constexpr std::u16string_view kCommand = u"NORV SCRIPT.BAS SCRIPT.ASM SCRIPT.BIN SCRIPT.LOG";

struct LineEnds
{
    std::size_t crs = 0; // each ends a line
    std::size_t pairs = 0; // the CRs that a LF follows
};

// Counted in blocks of a fixed length without a branch, each into counters of one byte, which
// the compiler keeps in vector registers: an include is long and its lines are short, so a
// search from one CR to the next costs a call per line.
LineEnds lineEndsOf(std::string_view bytes)
{
    constexpr std::size_t kBlock = 64;
    const auto *const p = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    LineEnds ends;
    std::size_t i = 0;
    for (; i + kBlock < n; i += kBlock) { // p[i + kBlock] is read: one byte past the block
        unsigned char crs = 0, pairs = 0;
        for (std::size_t k = i; k < i + kBlock; ++k) {
            crs += p[k] == '\r';
            pairs += (p[k] == '\r') & (p[k + 1] == '\n');
        }
        ends.crs += crs;
        ends.pairs += pairs;
    }
    for (; i < n; ++i) {
        ends.crs += p[i] == '\r';
        ends.pairs += p[i] == '\r' && i + 1 < n && p[i + 1] == '\n';
    }
    return ends;
}

} // namespace

QByteArray readFileBytes(std::string_view name, const fileapi::Listing &listing)
{
    QByteArray bytes;
    const std::size_t size = fileapi::readFile(name, listing, [&bytes](std::size_t room) {
        bytes.resize(qsizetype(room)); // new bytes are not zeroed
        return bytes.data();
    });
    bytes.truncate(qsizetype(size));
    return bytes;
}

std::int32_t stageScript(QByteArrayView source, const fileapi::Listing &listing)
{
    // The include's bytes are written as they are (each byte is one character of the code page
    // and back), in runs between its lone CRs, each of which is given its LF; a last line
    // without an end is given a CR LF. Then the source and its CR LF.
    const QByteArray include = readFileBytes("norv.inc", listing);
    const std::string_view bytes(include.constData(), std::size_t(include.size()));
    const LineEnds ends = lineEndsOf(bytes);
    std::int32_t lines = std::int32_t(ends.crs);
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    if (ends.pairs != ends.crs) {
        for (std::size_t cr = bytes.find('\r'); cr != bytes.npos; cr = bytes.find('\r', cr + 1)) {
            if (cr + 1 < bytes.size() && bytes[cr + 1] == '\n')
                continue;
            parts.push_back(bytes.substr(from, cr + 1 - from));
            parts.push_back("\n");
            from = cr + 1;
        }
    }
    parts.push_back(bytes.substr(from));
    if (!bytes.empty() && bytes.back() != '\r' && !bytes.ends_with("\r\n")) {
        ++lines;
        parts.push_back("\r\n");
    }
    parts.push_back(std::string_view(source.data(), std::size_t(source.size())));
    parts.push_back("\r\n");
    fileapi::writeFile("script.bas", parts, listing);
    return lines;
}

void stageBatchFile(const fileapi::Listing &listing)
{
    fileapi::writeTextLines(kBatchFile, { kCommand }, listing);
}

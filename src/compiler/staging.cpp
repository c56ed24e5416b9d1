#include "staging.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::u16string_view kCommand = u"NORV SCRIPT.BAS SCRIPT.ASM SCRIPT.BIN SCRIPT.LOG";

} // namespace

std::int32_t stageScript(QByteArrayView source, const fileapi::Listing &listing)
{
    // The include's bytes are written as they are (each byte is one character of the code page
    // and back), in runs between its lone CRs, each of which is given its LF; a last line
    // without an end is given a CR LF. Then the source and its CR LF.
    const std::string include = fileapi::readFile("norv.inc", listing);
    const std::string_view bytes(include);
    std::vector<std::string_view> parts;
    std::int32_t lines = 0;
    std::size_t from = 0;
    for (std::size_t cr = bytes.find('\r'); cr != bytes.npos; cr = bytes.find('\r', cr + 1)) {
        ++lines;
        if (cr + 1 < bytes.size() && bytes[cr + 1] == '\n')
            continue;
        parts.push_back(bytes.substr(from, cr + 1 - from));
        parts.push_back("\n");
        from = cr + 1;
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

#include "staging.h"

#include <string>
#include <string_view>

namespace {

constexpr std::u16string_view kCommand = u"NORV SCRIPT.BAS SCRIPT.ASM SCRIPT.BIN SCRIPT.LOG";

} // namespace

std::int32_t stageScript(QByteArrayView source, const fileapi::Listing &listing)
{
    // The include's bytes are copied as they are: each byte is one character of the code page
    // and back, so only the line ends change: an LF after each lone CR, a CR LF after a last
    // line without one.
    const std::string include = fileapi::readFile("norv.inc", listing);
    std::string staged;
    staged.reserve(include.size() + std::size_t(source.size()) + 4);
    std::int32_t lines = 0;
    for (std::size_t i = 0; i < include.size(); ++i) {
        staged += include[i];
        if (include[i] != '\r')
            continue;
        ++lines;
        if (i + 1 == include.size() || include[i + 1] != '\n')
            staged += '\n';
    }
    if (!include.empty() && include.back() != '\r' && !include.ends_with("\r\n")) {
        ++lines;
        staged += "\r\n";
    }
    staged.append(source.data(), std::size_t(source.size()));
    staged += "\r\n";
    fileapi::writeFile("script.bas", staged, listing);
    return lines;
}

void stageBatchFile(const fileapi::Listing &listing)
{
    fileapi::writeTextLines(kBatchFile, { kCommand }, listing);
}

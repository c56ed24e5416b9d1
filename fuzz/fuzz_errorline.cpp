// The first line of the compiler's log, as the compiler bridge parses it.
#include "errorline.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::int32_t includeLineCount;
    std::memcpy(&includeLineCount, data, 4);
    const QString line
        = QString::fromUtf8(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4));

    const double n = numericPrefix(line);
    if (std::isnan(n))
        std::abort(); // the rule reads digits, never "nan"
    const ErrorLine parsed = parseErrorLine(line, includeLineCount);
    const qsizetype colon = line.indexOf(u':');
    if (colon > 0) {
        // The message is everything after the first colon, unchanged.
        if (parsed.message != line.mid(colon + 1))
            std::abort();
    } else if (parsed.editorLine || parsed.message != line) {
        std::abort();
    }
    return 0;
}

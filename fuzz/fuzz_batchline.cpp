// "COMPILE.BAT" as the command interpreter reads it here: any bytes give words without a line
// break in them, and a line of plain words separated by blanks gives those words back.
#include "batchline.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view script(reinterpret_cast<const char *>(data), size);
    for (const std::string &word : batchline::commandWords(script)) {
        if (word.find_first_of("\r\n") != std::string::npos)
            std::abort();
    }

    // The same bytes as plain words: every byte that could not stand in one separates two.
    std::vector<std::string> words(1);
    for (const char c : script) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '@') {
            if (!words.back().empty())
                words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    if (words.back().empty())
        words.pop_back();
    std::string line;
    for (const std::string &word : words)
        line += (line.empty() ? "" : " ") + word;
    if (batchline::commandWords("@" + line + "\r\n") != words)
        std::abort();
    return 0;
}

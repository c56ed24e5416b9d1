#include "batchline.h"

#include <utility>

namespace batchline {
namespace {

// The first line that holds a command; its echo-off '@' is dropped.
std::string_view commandLine(std::string_view script)
{
    while (!script.empty()) {
        const std::size_t end = script.find_first_of("\r\n");
        std::string_view line = script.substr(0, end);
        script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
        const std::size_t start = line.find_first_not_of(" \t@");
        if (start != std::string_view::npos)
            return line.substr(start);
    }
    return {};
}

// Words separated by blanks or tabs; double quotes group blanks into a word.
std::vector<std::string> splitWords(std::string_view line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

} // namespace

std::vector<std::string> commandWords(std::string_view script)
{
    return splitWords(commandLine(script));
}

} // namespace batchline

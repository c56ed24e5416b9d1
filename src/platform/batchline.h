#pragma once

#include <string>
#include <string_view>
#include <vector>

// How the command interpreter reads a batch file here: its first line that holds a command (an
// echo-off '@' dropped), taken apart into words separated by blanks or tabs, double quotes
// grouping blanks into a word.
namespace batchline {

std::vector<std::string> commandWords(std::string_view script);

} // namespace batchline

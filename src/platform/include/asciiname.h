#pragma once

#include <string_view>

// File and program names compared as the compiler's home system compares them: letters A-Z
// and a-z are the same, every other byte stands for itself.
namespace asciiname {

char toAsciiLower(char c);

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view tail);

} // namespace asciiname

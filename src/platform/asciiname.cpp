#include "asciiname.h"

namespace asciiname {

char toAsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (toAsciiLower(a[i]) != toAsciiLower(b[i]))
            return false;
    }
    return true;
}

bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view tail)
{
    // The size test must come first: for a longer tail the unsigned subtraction would wrap and
    // substr would throw. An empty tail matches.
    return text.size() >= tail.size()
        && equalsIgnoringAsciiCase(text.substr(text.size() - tail.size()), tail);
}

} // namespace asciiname

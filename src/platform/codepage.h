#pragma once

#include <string>
#include <string_view>

// The system's "ANSI" code page. Here it is Windows-1252, with its five unassigned bytes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) taken as the C1 controls of the same value, so every
// byte maps to exactly one character and back. A Windows build asks the system instead.
namespace codepage {

char16_t ansiToChar(unsigned char byte);

// The code page's default character '?' for a character without a mapping.
unsigned char charToAnsi(char16_t ch);

std::u16string fromAnsi(std::string_view bytes);

// A surrogate pair is one character without a mapping and becomes a single '?'.
std::string toAnsi(std::u16string_view text);

// As toAnsi, appending to `out`.
void appendAnsi(std::u16string_view text, std::string &out);

// As toAnsi, into `out`, which has room for text.size() bytes; returns the end of what was
// written (before out + text.size() when the text holds surrogate pairs).
char *writeAnsi(std::u16string_view text, char *out);

} // namespace codepage

#pragma once

#include <cstdint>

class CodeBox;

// The edit-control messages the editor sends to its code box.
constexpr unsigned EM_LINEINDEX = 187;
constexpr unsigned EM_LINELENGTH = 193;

// Sends an edit-control message to the code box and gives the answer, positions counted as the
// Windows control counts them (a CR LF is two characters):
// - EM_LINEINDEX, wParam a line from 0: the char index of its first character, -1 when the text
//   has no such line. Every negative line, -1 included, answers -1 (see CodeBox::lineIndex).
// - EM_LINELENGTH, wParam a char index: the length of the line holding it, without its line
//   break; 0 past the end of the text and for a negative index.
// Other messages answer 0.
std::intptr_t SendMessageA(
    CodeBox *window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

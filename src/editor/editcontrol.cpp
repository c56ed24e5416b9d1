#include "editcontrol.h"

#include "codebox.h"

#include <limits>

std::intptr_t SendMessageA(
    CodeBox *window, unsigned message, std::uintptr_t wParam, std::intptr_t /*lParam*/)
{
    // Both messages read wParam as a signed position; one beyond what the box can hold names
    // nothing in it.
    const auto value = static_cast<std::intptr_t>(wParam);
    const bool inRange
        = value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    switch (message) {
    case EM_LINEINDEX:
        return inRange ? window->lineIndex(int(value)) : -1;
    case EM_LINELENGTH:
        return inRange ? window->lineLength(int(value)) : 0;
    default:
        return 0;
    }
}

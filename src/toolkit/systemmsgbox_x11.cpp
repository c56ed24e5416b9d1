#include "systemmsgbox.h"

// X11 has no message box of the system's own: Qt's box is drawn.
std::optional<int> SystemMsgBox(const QString &, int, const QString &)
{
    return std::nullopt;
}

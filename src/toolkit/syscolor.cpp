/*
 * Maps two system colour indices to fixed RGB values, whatever the desktop's theme.
 */
#include "syscolor.h"

QColor GetSysColor(int index)
{
    switch (index) {
    case COLOR_MENUTEXT:
        return QColor(0, 0, 0);
    case COLOR_APPWORKSPACE:
        return QColor(171, 171, 171);
    default:
        return QColor();
    }
}

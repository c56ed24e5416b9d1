#pragma once

#include <QColor>

// The Windows system colours by index, as the standard colour scheme gives them.
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_APPWORKSPACE = 12;

// The colour of system colour `index`; an invalid colour for an index the tool does not use.
QColor GetSysColor(int index);

#pragma once

#include <QString>

#include <optional>

// The system's own message box, where the tool uses one: on Windows, on its desktop, the box of
// MessageBoxW, so that its texts, keys and Ctrl+C are the system's. None elsewhere, nor on Qt's
// offscreen and minimal platforms, which have no desktop to show it on: there Qt's box is drawn.
// `style` and the answer are the Windows values that MsgBox takes and gives; no answer when no
// system box was shown.
std::optional<int> SystemMsgBox(const QString &prompt, int style, const QString &title);

#pragma once

#include <QString>

#include <optional>

// The styles and answers of the modal message box that the tool uses, with the Windows
// toolkit's values.
constexpr int vbOKOnly = 0;
constexpr int vbYesNo = 4;
constexpr int vbExclamation = 48;

constexpr int vbOK = 1;
constexpr int vbYes = 6;
constexpr int vbNo = 7;

// The application title, which a message box given no title shows.
QString AppTitle();

// Shows `prompt` (plain text) in a modal message box and waits for the answer. `style` adds up
// one button set (vbOKOnly or vbYesNo), the icon vbExclamation or none, and the default button
// as Windows numbers it (256: the second); the first button is the default unless another is
// chosen. Closing the box otherwise gives vbNo for Yes and No, vbOK for OK alone. On Windows
// the box is the system's own (see systemmsgbox.h), which cannot be closed without an answer
// when it has Yes and No; elsewhere it is Qt's.
int MsgBox(const QString &prompt, int style = vbOKOnly,
    const std::optional<QString> &title = std::nullopt);

#pragma once

#include <QString>

#include <optional>

// Styles and answers of the modal message box, with the Windows toolkit's values.
constexpr int vbOKOnly = 0;
constexpr int vbOKCancel = 1;
constexpr int vbYesNoCancel = 3;
constexpr int vbYesNo = 4;
constexpr int vbRetryCancel = 5;
constexpr int vbCritical = 16;
constexpr int vbQuestion = 32;
constexpr int vbExclamation = 48;
constexpr int vbInformation = 64;
constexpr int vbDefaultButton2 = 256;
constexpr int vbDefaultButton3 = 512;

constexpr int vbOK = 1;
constexpr int vbCancel = 2;
constexpr int vbRetry = 4;
constexpr int vbYes = 6;
constexpr int vbNo = 7;

// The application title, which a message box given no title shows.
QString AppTitle();

// Shows `prompt` (plain text) in a modal message box and waits for the answer. `style` adds up
// one button set, one icon and one default button; the first button is the default unless
// another is chosen. Closing the box otherwise gives the answer of its Cancel or No button, or
// OK when it has only that.
int MsgBox(const QString &prompt, int style = vbOKOnly,
    const std::optional<QString> &title = std::nullopt);

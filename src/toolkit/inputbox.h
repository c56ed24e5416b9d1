#pragma once

#include <QString>

// Shows a modal prompt with an empty entry field, OK and Cancel, and gives the text typed,
// exactly; an empty text when cancelled. The field cannot hold a NUL: one pasted is dropped.
QString InputBox(const QString &prompt, const QString &title);

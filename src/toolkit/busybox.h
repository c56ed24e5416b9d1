#pragma once

#include <QString>

// Shows `text` in a small modal box with a busy bar, titled `title`, until `descriptor` becomes
// readable (a pipe's end of file counts) or `milliseconds` have passed (-1: no bound); the box
// has no button and cannot be closed before. The windows behind it are repainted meanwhile.
// `descriptor` is watched, not read or closed.
void ShowBusyUntilReadable(
    const QString &text, const QString &title, int descriptor, int milliseconds);

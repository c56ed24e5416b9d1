#pragma once

// For the real-window checks: the window as the X server shows it, and its pixels counted.
#include <QColor>
#include <QImage>
#include <QScreen>
#include <QWidget>

// The window as the X server shows it, in its client area.
inline QImage shot(QWidget *window)
{
    return window->screen()->grabWindow(window->winId()).toImage();
}

// The picture's pixels along row `y`, from `left` to `right` (excluded), that have `colour`.
inline int count(const QImage &image, int y, int left, int right, const QColor &colour)
{
    int n = 0;
    for (int x = left; x < right; ++x)
        n += QColor(image.pixel(x, y)) == colour;
    return n;
}

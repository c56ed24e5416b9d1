#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>

// The width a window manager needs to draw the whole title: the caption in a bold title font,
// and about a title bar's height for each of the icon and three frame buttons. A small box is
// kept at least this wide, so that its title is not cut.
inline int TitleBarWidth(const QString &title)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(title) + 4 * (metrics.height() + 8);
}

#include "fontmapper.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

QStringList candidates(const QString &face)
{
    if (face.compare(QLatin1StringView("Terminal"), Qt::CaseInsensitive) == 0)
        return { face, QStringLiteral("Fixedsys"), QStringLiteral("Liberation Mono"),
            QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Mono") };
    if (face.compare(QLatin1StringView("MS Sans Serif"), Qt::CaseInsensitive) == 0)
        return { face, QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
            QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans") };
    if (face.compare(QLatin1StringView("Arial"), Qt::CaseInsensitive) == 0)
        return { face, QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
            QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans") };
    return { face };
}

} // namespace

QFont MapFont(const QString &face, qreal points, bool bold)
{
    const QStringList installed = QFontDatabase::families();
    const bool fixedPitch = face.compare(QLatin1StringView("Terminal"), Qt::CaseInsensitive) == 0;
    // What remains when no candidate is installed: the system's fixed-width font for Terminal, so
    // that it does not turn proportional, and the application's default font for other faces.
    QFont font = fixedPitch ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
    for (const QString &family : candidates(face)) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            font.setFamily(family);
            break;
        }
    }
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

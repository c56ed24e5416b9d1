#pragma once

#include <QFont>
#include <QString>

// The font a form asks for by face name, size and weight, in the nearest family installed:
// the face itself when present, else the closest stand-in for the Windows faces the forms
// name ("Terminal", "MS Sans Serif", "Arial").
QFont MapFont(const QString &face, qreal points, bool bold);

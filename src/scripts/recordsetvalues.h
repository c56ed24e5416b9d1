#pragma once

#include "recordset.h"

#include <QString>
#include <QVariant>

// What the recordset's reading and writing halves share.
namespace recordsetvalues {

inline int indexOf(Recordset::Field field)
{
    return static_cast<int>(field);
}

inline QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A null QString reaches the engine as NULL; an empty text must stay an empty text.
inline QString textValue(const QString &text)
{
    return text.isNull() ? QString(QLatin1StringView("")) : text;
}

// A Source held as its UTF-8 (see Recordset::Collect) read back as a text.
inline QVariant asText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value;
}

} // namespace recordsetvalues

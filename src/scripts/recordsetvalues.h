#pragma once

#include "failuretext.h"
#include "recordset.h"
#include "storedtext.h"

#include <QString>
#include <QVariant>

#include <optional>

// What the recordset's reading and writing halves share.
namespace recordsetvalues {

inline int indexOf(Recordset::Field field)
{
    return static_cast<int>(field);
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

// Data as the engine gave it: bytes (in hexadecimal from SQLite through ODBC), or a text of one
// character per byte. std::nullopt with *badOffset at a character that has no byte.
inline std::optional<QByteArray> storedData(const QVariant &value, bool hex, qsizetype *badOffset)
{
    if (hex)
        return QByteArray::fromHex(value.toByteArray());
    if (value.typeId() == QMetaType::QString)
        return charactersAsBytes(value.toString(), badOffset);
    return value.toByteArray();
}

} // namespace recordsetvalues

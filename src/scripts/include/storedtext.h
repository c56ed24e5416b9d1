#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// A text as the database keeps it, in the database's encoding, read as bytes so that a text
// that is not valid there is told, not shown with U+FFFD in its place (and written back so).
enum class TextEncoding { Utf8, Utf16LE, Utf16BE };

// The text, when the bytes decode exactly; else std::nullopt with *badOffset set to the offset
// of the first byte that does not.
std::optional<QString> decodeExactly(
    QByteArrayView bytes, TextEncoding encoding, qsizetype *badOffset);

// The offset of the first byte that is not part of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF, no sequence cut off), or -1.
qsizetype firstInvalidUtf8(QByteArrayView bytes);

// Bytes as a text of one character per byte, and back: the code page's pair of converters
// (codepage.h) for the places that carry bytes as characters: the record text's data, a Data
// column of a text type, Access's long text. Each byte is its character of the ANSI code page,
// Windows-1252 where the system has none (the five bytes without one there as U+0081, U+008D,
// U+008F, U+0090 and U+009D), so that every byte has exactly one character and back.
QString bytesAsCharacters(QByteArrayView bytes);
// std::nullopt with *badOffset at the first character that stands for no byte.
std::optional<QByteArray> charactersAsBytes(QStringView text, qsizetype *badOffset);

// A text's UTF-8, never null (an empty text is empty bytes). std::nullopt when it holds a lone
// UTF-16 surrogate, which is no character: no UTF-8 holds it, and no database keeps it as text.
std::optional<QByteArray> utf8Exactly(QStringView text);

// A source's UTF-8 as a text. A leading U+FEFF is a character of it, not a byte-order mark
// (QString::fromUtf8 would drop it).
QString textOfUtf8(QByteArrayView utf8);

// The code page's bytes as UTF-8, in one pass: the staged source as the table keeps it, or a
// stored source that an older tool wrote in the code page.
QByteArray ansiAsUtf8(const QByteArray &bytes);

// The count of UTF-16 units of a well-formed UTF-8 text, without decoding it.
qsizetype utf16Length(QByteArrayView utf8);

/*
 * Converts script text between the bytes a database keeps and Qt's strings, in UTF-8, UTF-16 and
 * the ANSI code page. The conversions that return an optional are exact: they give std::nullopt
 * instead of a text with replaced characters, and those with a badOffset also say where the input
 * first fails. The others have no way to report bad input, so the caller must know what it passes.
 * No state is kept between calls.
 */
#include "storedtext.h"

#include "codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

// Gives the offset where the first ill-formed sequence starts, not that of the byte that breaks
// it, or -1 when there is none. For 41 E2 82 it is 1: E2 needs three bytes and only two are left.
qsizetype firstInvalidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0; // overlong below
            else if (b == 0xED)
                high = 0x9F; // surrogates above
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            // A continuation byte with no lead, C0 or C1 (overlong forms only), or F5 and up.
            return i;
        }
        // Must precede the reads of p[i + 1] and beyond, which would run past the end of a cut-off
        // sequence.
        if (i + length > n)
            return i;
        if (p[i + 1] < low || p[i + 1] > high)
            return i;
        for (int k = 2; k < length; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return i;
        i += length;
    }
    return -1;
}

std::optional<QString> decodeExactly(
    QByteArrayView bytes, TextEncoding encoding, qsizetype *badOffset)
{
    if (encoding == TextEncoding::Utf8) {
        // A source may begin with U+FEFF: it is a character of the text, not a byte-order mark.
        QStringDecoder decoder(QStringDecoder::Utf8,
            QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        QString text = decoder.decode(bytes);
        if (!decoder.hasError())
            return text;
        *badOffset = firstInvalidUtf8(bytes);
        // Keeps the offset usable should the decoder refuse bytes that the scan accepts.
        if (*badOffset < 0)
            *badOffset = 0;
        return std::nullopt;
    }
    // UTF-16 keeps every unit as stored, a lone surrogate too; only a last odd byte is no text.
    if (bytes.size() % 2 != 0) {
        *badOffset = bytes.size() - 1;
        return std::nullopt;
    }
    const bool little = encoding == TextEncoding::Utf16LE;
    // Units are put together byte by byte, so neither the buffer's alignment nor the machine's
    // byte order matters.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(little ? char16_t(p[2 * i] | (p[2 * i + 1] << 8))
                               : char16_t((p[2 * i] << 8) | p[2 * i + 1]));
    return text;
}

QString bytesAsCharacters(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    codepage::fromAnsi(
        { bytes.data(), std::size_t(bytes.size()) }, reinterpret_cast<char16_t *>(text.data()));
    return text;
}

std::optional<QByteArray> charactersAsBytes(QStringView text, qsizetype *badOffset)
{
    QByteArray bytes(text.size(), Qt::Uninitialized); // never null: empty is X''
    std::optional<codepage::Unmappable> first;
    const char *end = codepage::toAnsi(
        { reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()) },
        bytes.data(), &first);
    if (first) {
        *badOffset = qsizetype(first->index);
        return std::nullopt;
    }
    bytes.truncate(end - bytes.constData());
    return bytes;
}

QByteArray ansiAsUtf8(const QByteArray &bytes)
{
    const std::string_view in(bytes.constData(), std::size_t(bytes.size()));
    QByteArray utf8(qsizetype(codepage::ansiUtf8Size(in)), Qt::Uninitialized);
    utf8.truncate(codepage::ansiToUtf8(in, utf8.data()) - utf8.constData());
    return utf8;
}

// Counts without decoding, for valid UTF-8 only: F0 9F 98 80 gives 2 for its lead byte and 0 for
// the other three.
qsizetype utf16Length(QByteArrayView utf8)
{
    qsizetype units = 0;
    for (const char byte : utf8) {
        const auto b = static_cast<unsigned char>(byte);
        // Each lead byte begins a character; one of four bytes is a surrogate pair.
        units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
    }
    return units;
}

std::optional<QByteArray> utf8Exactly(QStringView text)
{
    // Stateless makes a high surrogate at the very end an error now, not a state kept for a next
    // call.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    // Qt SQL binds a null QByteArray as NULL, but an empty source must stay distinct from a Null
    // one.
    if (bytes.isNull())
        bytes = QByteArray("", 0);
    return bytes;
}

QString textOfUtf8(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

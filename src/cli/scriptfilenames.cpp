#include "scriptfilenames.h"

#include <QByteArray>
#include <QStringList>

namespace {

bool isUpper(char32_t c)
{
    return c >= 'A' && c <= 'Z';
}

bool isLower(char32_t c)
{
    return c >= 'a' && c <= 'z';
}

// Written as themselves, in either case mode.
bool isNeutral(char32_t c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Names that Windows gives to devices, whatever the extension.
bool isDeviceName(const QString &part)
{
    static const QStringList devices = [] {
        QStringList names { QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
            QStringLiteral("NUL") };
        for (char digit = '0'; digit <= '9'; ++digit) {
            names << QStringLiteral("COM") + QLatin1Char(digit)
                  << QStringLiteral("LPT") + QLatin1Char(digit);
        }
        return names;
    }();
    return devices.contains(part, Qt::CaseInsensitive);
}

// UTF-8 that also carries a surrogate without its partner (a name may hold one), as three
// bytes of its own.
void appendUtf8(char32_t c, QByteArray &out)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The reverse of appendUtf8; std::nullopt for bytes that are no such text. A form that
// appendUtf8 would not write (too long, a split pair) is caught by the caller's round trip.
std::optional<QString> fromUtf8(const QByteArray &bytes)
{
    QString text;
    for (qsizetype i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + length > bytes.size())
            return std::nullopt;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        if (c > 0x10FFFF)
            return std::nullopt;
        if (c < 0x10000) {
            text += QChar(char16_t(c));
        } else {
            text += QChar(QChar::highSurrogate(c));
            text += QChar(QChar::lowSurrogate(c));
        }
        i += length;
    }
    return text;
}

// The name's characters: a surrogate pair is one, a surrogate alone is one of its own.
template <typename Visit> void forEachCharacter(const QString &name, Visit visit)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size()
            && QChar::isLowSurrogate(name[i + 1].unicode())) {
            visit(QChar::surrogateToUcs4(unit, name[i + 1].unicode()));
            ++i;
        } else {
            visit(char32_t(unit));
        }
    }
}

QString escaped(char32_t c)
{
    QByteArray utf8;
    appendUtf8(c, utf8);
    QString out;
    for (const char byte : utf8)
        out += QStringLiteral("%%1").arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0'));
    return out.toUpper();
}

} // namespace

QString ScriptFileStem(const QString &name)
{
    // The stem as pieces that a part boundary may not split: one character, '+', or one
    // escaped byte.
    QStringList pieces;
    bool lowerCase = false;
    forEachCharacter(name, [&](char32_t c) {
        if (isUpper(c) || isLower(c)) {
            if (isLower(c) != lowerCase) {
                pieces << QStringLiteral("+");
                lowerCase = !lowerCase;
            }
            pieces << QString(QChar(char16_t(c)));
        } else if (isNeutral(c)) {
            pieces << QString(QChar(char16_t(c)));
        } else {
            const QString escapes = escaped(c);
            for (qsizetype i = 0; i < escapes.size(); i += 3)
                pieces << escapes.mid(i, 3);
        }
    });

    QStringList parts { QString() };
    for (const QString &piece : std::as_const(pieces)) {
        if (parts.last().size() + piece.size() > MaxStemPart)
            parts << QString();
        parts.last() += piece;
    }
    // Only a last part can be as short as a device name: the others are full.
    QString &last = parts.last();
    if (isDeviceName(last))
        last = escaped(last.front().unicode()) + last.mid(1);
    return parts.join(QLatin1Char('/'));
}

std::optional<QString> ScriptNameOfStem(const QString &stem)
{
    QByteArray utf8;
    bool lowerCase = false;
    for (qsizetype i = 0; i < stem.size(); ++i) {
        const char16_t c = stem[i].unicode();
        if (c == '/') {
            if (i == 0 || i + 1 == stem.size() || stem[i + 1] == QLatin1Char('/'))
                return std::nullopt;
        } else if (c == '+') {
            lowerCase = !lowerCase;
        } else if (isUpper(c) || isLower(c)) {
            const char16_t upper = isLower(c) ? char16_t(c - 'a' + 'A') : c;
            utf8 += char(lowerCase ? upper - 'A' + 'a' : upper);
        } else if (isNeutral(c)) {
            utf8 += char(c);
        } else if (c == '%' && i + 2 < stem.size()) {
            bool ok = false;
            const uint byte = QStringView(stem).sliced(i + 1, 2).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            utf8 += char(byte);
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    const std::optional<QString> name = fromUtf8(utf8);
    if (!name || name->isEmpty() || name->contains(QChar(0)))
        return std::nullopt;
    // One spelling per name: any other (a needless '+', a needless escape, a split pair, a
    // part boundary elsewhere) belongs to no script.
    if (ScriptFileStem(*name).compare(stem, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return name;
}

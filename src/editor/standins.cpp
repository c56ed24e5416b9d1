/*
 * Replaces characters a text document cannot keep with glyphs and marks each glyph with its
 * original. encode appends the positions and originals to a list the caller owns, and markStandIns
 * formats those positions, so the encoded text must already sit in the document at the given base.
 * isPlain accepts just the texts for which encode drops nothing and records nothing.
 */
#include "standins.h"

#include <QColor>
#include <QTextCursor>
#include <QTextDocument>

namespace standins {

char16_t standInGlyph(char16_t original)
{
    switch (original) {
    case u'\r':
        return 0x240D; // SYMBOL FOR CARRIAGE RETURN
    case u'\n':
        return 0x240A; // SYMBOL FOR LINE FEED
    case 0x2028:
        return 0x2424; // SYMBOL FOR NEWLINE
    case 0x2029:
        return 0x00B6; // PILCROW SIGN
    default:
        // Both markers share this glyph, so only the format's property tells them apart.
        return 0xFFFD; // U+FDD0, U+FDD1: the document's frame markers
    }
}

bool needsStandIn(char16_t c)
{
    return c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

QTextCharFormat standInFormat(char16_t original)
{
    QTextCharFormat format;
    format.setObjectType(StandInObject);
    format.setProperty(StandInProperty, int(original));
    format.setForeground(QColor(128, 128, 128));
    return format;
}

QString encode(QStringView text, int base, std::vector<StandIn> &standIns)
{
    QString encoded;
    encoded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == 0)
            continue;
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            encoded += QLatin1Char('\n');
            ++i;
        } else if (needsStandIn(c)) {
            standIns.push_back({ base + int(encoded.size()), c });
            encoded += QChar(standInGlyph(c));
        } else {
            encoded += QChar(c);
        }
    }
    return encoded;
}

bool isPlain(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r') {
            if (i + 1 >= text.size() || text[i + 1] != u'\n')
                return false;
            // Steps over the LF of the pair, which would otherwise be refused as a lone one.
            ++i;
        } else if (c == 0 || needsStandIn(c)) {
            return false;
        }
    }
    return true;
}

void markStandIns(QTextDocument *document, const std::vector<StandIn> &standIns)
{
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (std::size_t i = 0; i < standIns.size();) {
        std::size_t j = i + 1;
        // Runs form only if positions ascend, as encode appends them. Equal originals at 4, 5, 6
        // become one selection from 4 to 7.
        while (j < standIns.size() && standIns[j].original == standIns[i].original
            && standIns[j].position == standIns[j - 1].position + 1)
            ++j;
        cursor.setPosition(standIns[i].position);
        cursor.setPosition(standIns[j - 1].position + 1, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(standInFormat(standIns[i].original));
        i = j;
    }
    cursor.endEditBlock();
}

} // namespace standins

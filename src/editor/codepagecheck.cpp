#include "codepagecheck.h"

#include "codepage.h"

#include <QChar>

std::optional<UnmappableCharacter> FirstUnmappable(QStringView text)
{
    int line = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++line;
            ++i;
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            return UnmappableCharacter { QChar::surrogateToUcs4(c, text[i + 1].unicode()), line };
        // The code page writes "?" for what it cannot hold; only "?" itself is one.
        if (c != u'?' && codepage::charToAnsi(c) == '?')
            return UnmappableCharacter { c, line };
    }
    return std::nullopt;
}

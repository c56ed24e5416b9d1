/*
 * Splits a compiler's log line at its first colon into a line number and a message.
 * parseErrorLine() has numericPrefix() read the text before the colon, then takes off the include
 * file's lines to get a zero-based editor line.
 */
#include "errorline.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

double numericPrefix(const QString &text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text) {
        // Blanks go even between digits, so "1 2" reads as 12.
        if (c != u' ' && c != u'\t' && c != u'\n')
            compact += c;
    }

    // Gathered in the form from_chars reads, which knows no locale.
    std::string number;
    qsizetype i = 0;
    bool negative = false;
    if (i < compact.size() && (compact[i] == u'+' || compact[i] == u'-'))
        negative = compact[i++] == u'-';
    bool point = false;
    bool digits = false;
    for (; i < compact.size(); ++i) {
        if (isDigit(compact[i])) {
            digits = true;
            number += char(compact[i].unicode());
        } else if (compact[i] == u'.' && !point) {
            point = true;
            number += '.';
        } else {
            break;
        }
    }
    if (!digits)
        return 0;
    bool negativeExponent = false;
    if (i < compact.size() && QStringView(u"EeDd").contains(compact[i])) {
        qsizetype j = i + 1;
        // Written as "e" whatever the letter was, because from_chars knows no D exponent: "1D2"
        // gives 100.
        std::string exponent = "e";
        if (j < compact.size() && (compact[j] == u'+' || compact[j] == u'-')) {
            negativeExponent = compact[j] == u'-';
            exponent += char(compact[j++].unicode());
        }
        // An exponent letter without digits is dropped: "5E" stays 5.
        if (j < compact.size() && isDigit(compact[j])) {
            for (; j < compact.size() && isDigit(compact[j]); ++j)
                exponent += char(compact[j].unicode());
            number += exponent;
        }
    }

    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    (void)end;
    // from_chars leaves `value` untouched when out of range, so the exponent's sign picks zero or
    // infinity.
    if (error == std::errc::result_out_of_range)
        value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -value : value;
}

ErrorLine parseErrorLine(const QString &logLine, std::int32_t includeLineCount)
{
    const qsizetype colon = logLine.indexOf(u':');
    if (colon <= 0)
        return { std::nullopt, logLine };

    const double line
        = std::floor(numericPrefix(logLine.left(colon))) - double(includeLineCount) - 1.0;
    ErrorLine result { std::nullopt, logLine.mid(colon + 1) };
    // Checked while still a double, since casting infinity or a huge number would be undefined;
    // the message is kept without a line.
    if (line >= double(std::numeric_limits<std::int32_t>::min())
        && line <= double(std::numeric_limits<std::int32_t>::max()))
        result.editorLine = std::int32_t(line);
    return result;
}

/*
 * Turns what a command has to say into lines on the two standard streams, with script names and
 * failure messages escaped on the way. A progress line stays open, without a line break, so the
 * methods that print a full line first have clearProgress wipe it if m_progressShown says it is
 * there; the next progress call draws it anew. All output leaves through put, which flushes at
 * once.
 */
#include "report.h"

#include "commandline.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

namespace {

void put(std::FILE *stream, const QString &text)
{
    // UTF-8 whatever the locale. The flush keeps lines on standard output and standard error in
    // the order they were printed when both reach the same terminal.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

QString Printable(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == '\\') {
            out += QLatin1StringView("\\\\");
        } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            // Two hex digits are enough up to 0x9F: a tab comes out as \x09. The backslash is
            // doubled above so that a name holding those four characters is not taken for a tab.
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size()
            && QChar::isLowSurrogate(text[i + 1].unicode())) {
            // A full pair is copied whole; the extra step keeps its second half from being met
            // alone in the next round and escaped.
            out += text.sliced(i, 2);
            ++i;
        } else if (QChar::isSurrogate(c)) {
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        } else {
            out += QChar(c);
        }
    }
    return out;
}

QString Counted(qsizetype count, const char *one, const char *many)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1StringView(count == 1 ? one : many);
}

QString WithoutControls(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A line break is escaped too, so a server's message of several lines is printed as one.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

Reporter::Reporter(qsizetype total, bool quiet)
    : m_total(total)
    , m_quiet(quiet)
    , m_terminal(::isatty(2) != 0)
{
}

Reporter::~Reporter()
{
    clearProgress();
}

void Reporter::progress(qsizetype done, const QString &name)
{
    if (m_quiet || !m_terminal)
        return;
    QString line = QStringLiteral("[%1/%2]").arg(done).arg(m_total);
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // Before the first script is done there is no rate, and the division below would be by zero.
    // With 30 of 100 done after 20 seconds the rate is 1.5, and 70 / 1.5 rounds to 47 seconds:
    // 1.5/s, 0:47 left.
    if (done > 0 && seconds > 0) {
        const double rate = double(done) / seconds;
        const auto left = qint64(double(m_total - done) / rate + 0.5);
        line += QStringLiteral(" %1/s, %2:%3 left")
                    .arg(rate >= 10 ? QString::number(qint64(rate + 0.5))
                                    : QString::number(rate, 'f', 1))
                    .arg(left / 60)
                    .arg(left % 60, 2, 10, QLatin1Char('0'));
    }
    // One line, rewritten in place: carriage return, the text, erase to the end of the line.
    put(stderr, QStringLiteral("\r%1: %2\x1b[K").arg(line, Printable(name)));
    m_progressShown = true;
}

void Reporter::failure(const QString &name, std::optional<qint64> line, const QString &message)
{
    clearProgress();
    // One arg() call for both: a name holding "%2" is no place marker.
    const QString where = line
        ? QStringLiteral("%1:%2").arg(Printable(name), QString::number(*line))
        : Printable(name);
    put(stderr, QStringLiteral("%1: %2\n").arg(where, Printable(message)));
}

void Reporter::error(const QString &text)
{
    clearProgress();
    put(stderr,
        QStringLiteral("%1: %2\n").arg(QLatin1StringView(ProgramName), WithoutControls(text)));
}

void Reporter::remark(const QString &text)
{
    clearProgress();
    put(stderr, WithoutControls(text) + QLatin1Char('\n'));
}

void Reporter::result(const QString &text)
{
    clearProgress();
    put(stdout, text + QLatin1Char('\n'));
}

void Reporter::note(const QString &text)
{
    if (::isatty(2))
        error(text);
}

void Reporter::summary(const QString &text)
{
    clearProgress();
    if (!m_quiet)
        put(stdout, text + QLatin1Char('\n'));
}

void Reporter::clearProgress()
{
    // Without this test the escape sequence would land in a file or pipe that standard error is
    // sent to.
    if (!m_progressShown)
        return;
    put(stderr, QStringLiteral("\r\x1b[K"));
    m_progressShown = false;
}

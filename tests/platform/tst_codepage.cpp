#include "codepage.h"

#include <QTest>

#include <array>

namespace {

// The code page written out the long way: byte by byte, and a search for the way back.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, //
};

char16_t referenceToChar(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : char16_t(byte);
}

unsigned char referenceToAnsi(char16_t ch)
{
    for (int b = 0; b < 256; ++b) {
        if (referenceToChar(static_cast<unsigned char>(b)) == ch)
            return static_cast<unsigned char>(b);
    }
    return '?';
}

std::string referenceToAnsi(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF)
            ++i;
        out += char(referenceToAnsi(c));
    }
    return out;
}

} // namespace

class TestCodePage : public QObject
{
    Q_OBJECT

private slots:
    void everyByte();
    void everyUnit();
    void texts_data();
    void texts();
    void everyRunLength();
    void mixedUnits();
    void appendsAfterContent();
};

void TestCodePage::everyByte()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    const std::u16string text = codepage::fromAnsi(bytes);
    QCOMPARE(text.size(), std::size_t(256));
    for (int b = 0; b < 256; ++b) {
        QCOMPARE(codepage::ansiToChar(static_cast<unsigned char>(b)),
            referenceToChar(static_cast<unsigned char>(b)));
        QCOMPARE(text[std::size_t(b)], referenceToChar(static_cast<unsigned char>(b)));
    }
    QCOMPARE(codepage::toAnsi(text), bytes);
}

void TestCodePage::everyUnit()
{
    std::u16string all;
    for (int u = 0; u < 0x10000; ++u) {
        QCOMPARE(int(codepage::charToAnsi(char16_t(u))), int(referenceToAnsi(char16_t(u))));
        all += char16_t(u);
    }
    // Unit 0xDBFF is followed by 0xDC00 here: the one surrogate pair, one '?'.
    const std::string bytes = codepage::toAnsi(all);
    QCOMPARE(bytes.size(), std::size_t(0x10000 - 1));
    QVERIFY(bytes == referenceToAnsi(all));
}

void TestCodePage::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ASCII, not a whole step") << "SUB Main" << QByteArray("SUB Main");
    QTest::newRow("ASCII, steps and a rest") << "PRINT \"Hello\"\r\nEND SUB\r\n"
                                             << QByteArray("PRINT \"Hello\"\r\nEND SUB\r\n");
    QTest::newRow("one unit above 127 in a step")
        << QString::fromUtf16(u"abcdefg\u00E9hijklmnop") << QByteArray("abcdefg\xE9hijklmnop");
    QTest::newRow("unit 0x80 in a step")
        << QString::fromUtf16(u"\u0080bcdefgh") << QByteArray("?bcdefgh");
    QTest::newRow("unit 0x100 in a step")
        << QString::fromUtf16(u"abc\u0100efgh") << QByteArray("abc?efgh");
    QTest::newRow("pair across a step")
        << QString::fromUtf16(u"abcdefg\U0001F600hij") << QByteArray("abcdefg?hij");
    QTest::newRow("pair at the end")
        << QString::fromUtf16(u"abcdefgh\U0001F600") << QByteArray("abcdefgh?");
    QTest::newRow("lone high surrogate last")
        << QString::fromUtf16(u"abcdefgh") + QChar(0xD800) << QByteArray("abcdefgh?");
    QTest::newRow("low before high")
        << QString(QChar(0xDC00)) + QChar(0xD800) + "x" << QByteArray("??x");
    QTest::newRow("code page letters") << QString::fromUtf16(u"\u20AC\u0178\u2122\u0152\u00FF\t")
                                       << QByteArray("\x80\x9F\x99\x8C\xFF\t");
    QTest::newRow("NUL") << QString(QChar(0)) + "abcdefgh" << QByteArray("\0abcdefgh", 9);
}

void TestCodePage::texts()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    const std::u16string_view units(
        reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()));
    const std::string out = codepage::toAnsi(units);
    QCOMPARE(QByteArray(out.data(), qsizetype(out.size())), bytes);
    QVERIFY(out == referenceToAnsi(units));
}

// Every place a character above 127 or a surrogate pair can take among runs of ASCII.
void TestCodePage::everyRunLength()
{
    const std::u16string odd[]
        = { u"\u00E9", u"\u20AC", u"\u0101", u"\U0001F600", std::u16string(1, char16_t(0xDC00)) };
    for (std::size_t before = 0; before <= 33; ++before) {
        for (std::size_t after = 0; after <= 33; ++after) {
            for (const std::u16string &middle : odd) {
                const std::u16string text
                    = std::u16string(before, u'a') + middle + std::u16string(after, u'z');
                QVERIFY2(codepage::toAnsi(text) == referenceToAnsi(text),
                    qPrintable(QStringLiteral("%1 before, %2 after").arg(before).arg(after)));
            }
        }
    }
}

// Long texts where every kind of unit can stand beside every other, as compiled bytes do.
void TestCodePage::mixedUnits()
{
    const char16_t kinds[][2]
        = { { 0x0000, 0x007F }, { 0x0080, 0x009F }, { 0x00A0, 0x00FF }, { 0x0100, 0x02FF },
              { 0x2000, 0x21FF }, { 0xD800, 0xDBFF }, { 0xDC00, 0xDFFF }, { 0xE000, 0xFFFF } };
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (const int kindCount : { 3, 5, 8 }) {
        std::u16string text;
        for (int i = 0; i < 20000; ++i) {
            const auto &kind = kinds[next() % std::uint32_t(kindCount)];
            text += char16_t(kind[0] + next() % std::uint32_t(kind[1] - kind[0] + 1));
        }
        QVERIFY2(codepage::toAnsi(text) == referenceToAnsi(text),
            qPrintable(QString::number(kindCount)));
    }
    std::string bytes;
    for (int i = 0; i < 1 << 16; ++i)
        bytes += char((i * 7) & 0xFF);
    QVERIFY(codepage::toAnsi(codepage::fromAnsi(bytes)) == bytes);
}

void TestCodePage::appendsAfterContent()
{
    std::string out = "i\r\n";
    codepage::appendAnsi(u"abcdefgh\U0001F600\u00E9", out);
    QCOMPARE(QByteArray::fromStdString(out), QByteArray("i\r\nabcdefgh?\xE9"));

    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    const char *end = codepage::writeAnsi(u"x\U0001F600y", buffer);
    QCOMPARE(end - buffer, 3);
    QCOMPARE(QByteArray(buffer, 4), QByteArray("x?y#"));
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"

/*
 * Checks the conversion between Windows-1252 bytes and UTF-16 or UTF-8, in its single-character
 * and its bulk forms. Fixed tables pin known pairs, characters without a byte and short texts,
 * while loops cover all 256 bytes and all 65,536 units. The bulk form is then run over many run
 * lengths and over generated texts, where oneByOne serves as the reference built from the
 * single-character form. The last test looks at the overloads that write into a caller's buffer:
 * where they stop, and which unmappable character they report. The tests share no state, so their
 * order does not matter.
 */
#include "codepage.h"

#include <QTest>

#include <cstring>
#include <set>

namespace {

// The view points into the QString's own buffer, so the string must outlive it unchanged. The
// length is passed along, which keeps a NUL inside the text.
std::u16string_view units(const QString &text)
{
    return { reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()) };
}

// The bulk conversion as the single-character one spells it: a surrogate pair is one
// character.
std::string oneByOne(std::u16string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as a lone one. Only a high one followed by a low one skips a unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF)
            ++i;
        // c still holds the high surrogate, which has no byte, so a pair gives a single '?': 'a',
        // D83D, DE00, 'b' becomes "a?b".
        out += char(codepage::charToAnsi(c));
    }
    return out;
}

} // namespace

class TestCodePage : public QObject
{
    Q_OBJECT

private slots:
    void knownPairs_data();
    void knownPairs();
    void everyByteRoundTrips();
    void onlyTheBytesCharactersMapBack();
    void unmappable_data();
    void unmappable();
    void texts_data();
    void texts();
    void everyRunLength();
    void mixedUnits();
    void writesIntoAndFindsTheFirstUnmappable();
};

// Windows-1252 as its published mapping gives it (the names are Unicode's), and the five
// bytes it leaves unassigned as the C1 controls of the same value.
void TestCodePage::knownPairs_data()
{
    // Each row is used in both directions, so a unit may stand here only if it is the character of
    // its byte; those without one belong in unmappable_data.
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("unit");

    QTest::newRow("0x00 NUL") << 0x00 << 0x0000;
    QTest::newRow("0x09 TAB") << 0x09 << 0x0009;
    QTest::newRow("0x41 LATIN CAPITAL LETTER A") << 0x41 << 0x0041;
    QTest::newRow("0x7F DEL") << 0x7F << 0x007F;
    QTest::newRow("0x80 EURO SIGN") << 0x80 << 0x20AC;
    QTest::newRow("0x81 unassigned, the C1 control") << 0x81 << 0x0081;
    QTest::newRow("0x82 SINGLE LOW-9 QUOTATION MARK") << 0x82 << 0x201A;
    QTest::newRow("0x83 LATIN SMALL LETTER F WITH HOOK") << 0x83 << 0x0192;
    QTest::newRow("0x84 DOUBLE LOW-9 QUOTATION MARK") << 0x84 << 0x201E;
    QTest::newRow("0x85 HORIZONTAL ELLIPSIS") << 0x85 << 0x2026;
    QTest::newRow("0x86 DAGGER") << 0x86 << 0x2020;
    QTest::newRow("0x87 DOUBLE DAGGER") << 0x87 << 0x2021;
    QTest::newRow("0x88 MODIFIER LETTER CIRCUMFLEX ACCENT") << 0x88 << 0x02C6;
    QTest::newRow("0x89 PER MILLE SIGN") << 0x89 << 0x2030;
    QTest::newRow("0x8A LATIN CAPITAL LETTER S WITH CARON") << 0x8A << 0x0160;
    QTest::newRow("0x8B SINGLE LEFT-POINTING ANGLE QUOTATION MARK") << 0x8B << 0x2039;
    QTest::newRow("0x8C LATIN CAPITAL LIGATURE OE") << 0x8C << 0x0152;
    QTest::newRow("0x8D unassigned, the C1 control") << 0x8D << 0x008D;
    QTest::newRow("0x8E LATIN CAPITAL LETTER Z WITH CARON") << 0x8E << 0x017D;
    QTest::newRow("0x8F unassigned, the C1 control") << 0x8F << 0x008F;
    QTest::newRow("0x90 unassigned, the C1 control") << 0x90 << 0x0090;
    QTest::newRow("0x91 LEFT SINGLE QUOTATION MARK") << 0x91 << 0x2018;
    QTest::newRow("0x92 RIGHT SINGLE QUOTATION MARK") << 0x92 << 0x2019;
    QTest::newRow("0x93 LEFT DOUBLE QUOTATION MARK") << 0x93 << 0x201C;
    QTest::newRow("0x94 RIGHT DOUBLE QUOTATION MARK") << 0x94 << 0x201D;
    QTest::newRow("0x95 BULLET") << 0x95 << 0x2022;
    QTest::newRow("0x96 EN DASH") << 0x96 << 0x2013;
    QTest::newRow("0x97 EM DASH") << 0x97 << 0x2014;
    QTest::newRow("0x98 SMALL TILDE") << 0x98 << 0x02DC;
    QTest::newRow("0x99 TRADE MARK SIGN") << 0x99 << 0x2122;
    QTest::newRow("0x9A LATIN SMALL LETTER S WITH CARON") << 0x9A << 0x0161;
    QTest::newRow("0x9B SINGLE RIGHT-POINTING ANGLE QUOTATION MARK") << 0x9B << 0x203A;
    QTest::newRow("0x9C LATIN SMALL LIGATURE OE") << 0x9C << 0x0153;
    QTest::newRow("0x9D unassigned, the C1 control") << 0x9D << 0x009D;
    QTest::newRow("0x9E LATIN SMALL LETTER Z WITH CARON") << 0x9E << 0x017E;
    QTest::newRow("0x9F LATIN CAPITAL LETTER Y WITH DIAERESIS") << 0x9F << 0x0178;
    // From 0xA0 up byte and unit have the same value, so a few samples do here;
    // everyByteRoundTrips checks the whole range.
    QTest::newRow("0xA0 NO-BREAK SPACE") << 0xA0 << 0x00A0;
    QTest::newRow("0xA4 CURRENCY SIGN") << 0xA4 << 0x00A4;
    QTest::newRow("0xE9 LATIN SMALL LETTER E WITH ACUTE") << 0xE9 << 0x00E9;
    QTest::newRow("0xFF LATIN SMALL LETTER Y WITH DIAERESIS") << 0xFF << 0x00FF;
}

void TestCodePage::knownPairs()
{
    QFETCH(int, byte);
    QFETCH(int, unit);

    // Each direction is compared with the row and not with the other direction, so an error that
    // both share still shows.
    QCOMPARE(int(codepage::ansiToChar(static_cast<unsigned char>(byte))), unit);
    QCOMPARE(int(codepage::charToAnsi(char16_t(unit))), byte);
    // Built by count, so that the NUL row gives a string of one byte and not an empty one.
    const std::string bytes(1, char(byte));
    QCOMPARE(codepage::fromAnsi(bytes), std::u16string(1, char16_t(unit)));
    QCOMPARE(codepage::toAnsi(std::u16string(1, char16_t(unit))), bytes);
    // The same character as UTF-8, straight from the byte; room for three bytes is asked for
    // each byte beyond ASCII.
    const QByteArray utf8 = QString(QChar(char16_t(unit))).toUtf8();
    // The size is an upper bound and not the exact length: 0xE9 asks for three bytes and fills
    // two, while 0x80, the euro, fills all three.
    QCOMPARE(codepage::ansiUtf8Size(bytes), std::size_t(byte < 0x80 ? 1 : 3));
    std::string out(codepage::ansiUtf8Size(bytes), '\0');
    // The returned end pointer gives the bytes really written, and the string is cut to them
    // before the comparison.
    out.resize(std::size_t(codepage::ansiToUtf8(bytes, out.data()) - out.data()));
    QCOMPARE(QByteArray::fromStdString(out), utf8);
}

// Each byte is its own character, and the way back gives the byte.
void TestCodePage::everyByteRoundTrips()
{
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    const std::u16string text = codepage::fromAnsi(bytes);
    QCOMPARE(text.size(), std::size_t(256));
    // 256 distinct characters mean that no two bytes share one, without which the way back could
    // not be exact.
    QCOMPARE(std::set<char16_t>(text.begin(), text.end()).size(), std::size_t(256));
    for (int b = 0; b < 256; ++b) {
        // Bytes 0x80 to 0x9F are left out because most of them stand for characters elsewhere,
        // such as 0x80 for U+20AC; knownPairs lists that range in full.
        if (b < 0x80 || b > 0x9F)
            QCOMPARE(int(text[std::size_t(b)]), b); // the Latin-1 part of the page
    }
    QVERIFY(codepage::toAnsi(text) == bytes);
    const QByteArray utf8 = QString::fromStdU16String(text).toUtf8();
    std::string out(codepage::ansiUtf8Size(bytes), '\0');
    // 128 ASCII bytes at one and 128 others at three make 512 bytes of room; the text itself needs
    // 401.
    QCOMPARE(out.size(), std::size_t(128 + 3 * 128));
    out.resize(std::size_t(codepage::ansiToUtf8(bytes, out.data()) - out.data()));
    QCOMPARE(QByteArray::fromStdString(out), utf8);
}

// Of all 65,536 units, only the 256 characters of the bytes have a byte; every other gives
// the default character '?'.
void TestCodePage::onlyTheBytesCharactersMapBack()
{
    int mapped = 0;
    // An int counter, since a char16_t would wrap to 0 before it reached 0x10000 and the loop
    // would not end.
    for (int u = 0; u < 0x10000; ++u) {
        const unsigned char byte = codepage::charToAnsi(char16_t(u));
        // '?' is both a real character and the default answer. Without the second condition U+003F
        // would be taken for unmappable and the count would be 255.
        if (byte != '?' || u == '?') {
            ++mapped;
            QCOMPARE(int(codepage::ansiToChar(byte)), u);
        }
    }
    // Each counted unit came back from its byte, so no two units share one; 256 of them therefore
    // use every byte.
    QCOMPARE(mapped, 256);
}

void TestCodePage::unmappable_data()
{
    QTest::addColumn<int>("unit");

    // Unlike U+0081, which has the byte of its own value: byte 0x80 belongs to the euro, so the
    // control is left without one.
    QTest::newRow("U+0080, a C1 control the page does not hold") << 0x0080;
    QTest::newRow("U+009F, whose byte is Y with diaeresis") << 0x009F;
    QTest::newRow("U+0100 LATIN CAPITAL LETTER A WITH MACRON") << 0x0100;
    QTest::newRow("U+20AD KIP SIGN, beside the euro") << 0x20AD;
    QTest::newRow("U+2192 RIGHTWARDS ARROW") << 0x2192;
    QTest::newRow("U+FEFF byte order mark") << 0xFEFF;
    QTest::newRow("U+FFFD REPLACEMENT CHARACTER") << 0xFFFD;
    QTest::newRow("lone high surrogate") << 0xD800;
    QTest::newRow("lone low surrogate") << 0xDFFF;
}

void TestCodePage::unmappable()
{
    QFETCH(int, unit);

    QCOMPARE(int(codepage::charToAnsi(char16_t(unit))), int('?'));
    // The bulk form must give one '?' too, and neither drop the unit nor stop at it.
    QCOMPARE(codepage::toAnsi(std::u16string(1, char16_t(unit))), std::string("?"));
}

void TestCodePage::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ASCII, less than a block") << "SUB Main" << QByteArray("SUB Main");
    QTest::newRow("ASCII, a block and a rest")
        << "PRINT \"Hello\"\r\nEND SUB\r\n   Main = Continue\r\n"
        << QByteArray("PRINT \"Hello\"\r\nEND SUB\r\n   Main = Continue\r\n");
    QTest::newRow("one unit above 127 in a block")
        << QString::fromUtf16(u"abcdefg\u00E9hijklmnopqrstuvwxyz0123456789")
        << QByteArray("abcdefg\xE9hijklmnopqrstuvwxyz0123456789");
    QTest::newRow("unit 0x80") << QString::fromUtf16(u"\u0080bcdefgh") << QByteArray("?bcdefgh");
    QTest::newRow("unit 0x100") << QString::fromUtf16(u"abc\u0100efgh") << QByteArray("abc?efgh");
    // Twelve units become eleven bytes, as the pair's two units give one '?'; what follows moves
    // up by one.
    QTest::newRow("pair inside") << QString::fromUtf16(u"abcdefg\U0001F600hij")
                                 << QByteArray("abcdefg?hij");
    QTest::newRow("pair at the end")
        << QString::fromUtf16(u"abcdefgh\U0001F600") << QByteArray("abcdefgh?");
    QTest::newRow("lone high surrogate last")
        << QString::fromUtf16(u"abcdefgh") + QChar(0xD800) << QByteArray("abcdefgh?");
    // In this order the two are no pair, so each gives its own '?'.
    QTest::newRow("low before high")
        << QString(QChar(0xDC00)) + QChar(0xD800) + "x" << QByteArray("??x");
    QTest::newRow("code page letters") << QString::fromUtf16(u"\u20AC\u0178\u2122\u0152\u00FF\t")
                                       << QByteArray("\x80\x9F\x99\x8C\xFF\t");
    // The length is given because the constructor would otherwise stop at the leading NUL and hold
    // nothing.
    QTest::newRow("NUL") << QString(QChar(0)) + "abcdefgh" << QByteArray("\0abcdefgh", 9);
}

void TestCodePage::texts()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    const std::string out = codepage::toAnsi(units(text));
    QCOMPARE(QByteArray(out.data(), qsizetype(out.size())), bytes);
}

// Every place a character above 127 or a surrogate pair can take among runs of ASCII, past
// the length of a block on both sides.
void TestCodePage::everyRunLength()
{
    struct Odd
    {
        // One or two units, but always a single byte in the result.
        std::u16string text;
        char byte;
    };
    // In turn: a byte of the same value, a byte of another value, no byte, a pair, and a lone low
    // surrogate.
    const Odd odd[] = { { u"\u00E9", '\xE9' }, { u"\u20AC", '\x80' }, { u"\u0101", '?' },
        { u"\U0001F600", '?' }, { std::u16string(1, char16_t(0xDC00)), '?' } };
    // Lengths 0 to 70 on both sides give 71 * 71 * 5 = 25,205 texts, so the odd character meets
    // every offset in that range, the very start and end included.
    for (std::size_t before = 0; before <= 70; ++before) {
        for (std::size_t after = 0; after <= 70; ++after) {
            for (const Odd &middle : odd) {
                const std::u16string text
                    = std::u16string(before, u'a') + middle.text + std::u16string(after, u'z');
                const std::string expected
                    = std::string(before, 'a') + middle.byte + std::string(after, 'z');
                QVERIFY2(codepage::toAnsi(text) == expected,
                    qPrintable(QStringLiteral("%1 before, %2 after").arg(before).arg(after)));
            }
        }
    }
}

// Long texts where every kind of unit can stand beside every other, as compiled bytes do:
// the bulk conversion agrees with the single-character one.
void TestCodePage::mixedUnits()
{
    // Both ends of a range are included. The order matters, since the loop below draws from the
    // first kindCount ranges only.
    const char16_t kinds[][2]
        = { { 0x0000, 0x007F }, { 0x0080, 0x009F }, { 0x00A0, 0x00FF }, { 0x0100, 0x02FF },
              { 0x2000, 0x21FF }, { 0xD800, 0xDBFF }, { 0xDC00, 0xDFFF }, { 0xE000, 0xFFFF } };
    // A fixed seed makes the same texts on every run, so a failure can be repeated.
    std::uint32_t state = 12345;
    auto next = [&state] {
        // The unsigned product wraps modulo 2^32, which is well defined. The shift drops the
        // lowest bits, which repeat after few steps in a generator of this kind.
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    // 1 gives pure ASCII, 3 stays within U+00FF, 5 adds ranges up to U+21FF, and 8 brings in
    // surrogates, paired and lone.
    for (const int kindCount : { 1, 3, 5, 8 }) {
        std::u16string text;
        for (int i = 0; i < 20000; ++i) {
            const auto &kind = kinds[next() % std::uint32_t(kindCount)];
            // The + 1 lets the upper end be drawn: for the first range the remainder is taken by
            // 128, giving 0 to 127.
            text += char16_t(kind[0] + next() % std::uint32_t(kind[1] - kind[0] + 1));
        }
        QVERIFY2(codepage::toAnsi(text) == oneByOne(text), qPrintable(QString::number(kindCount)));
        // The pass's first character without a byte is the one the check finds alone.
        std::string out(text.size(), '\0');
        std::optional<codepage::Unmappable> first;
        codepage::toAnsi(text, out.data(), &first);
        const std::optional<codepage::Unmappable> alone = codepage::firstUnmappable(text);
        // Pure ASCII must leave both empty; the positions are compared only when there is one.
        QCOMPARE(bool(first), bool(alone));
        if (first) {
            QCOMPARE(first->index, alone->index);
            QCOMPARE(first->codePoint, alone->codePoint);
        }
    }
}

void TestCodePage::writesIntoAndFindsTheFirstUnmappable()
{
    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    std::optional<codepage::Unmappable> first;
    const char *end = codepage::toAnsi(u"x\u00E9\U0001F600y\u0101", buffer, &first);
    // Six units, five bytes: the pair counts once.
    QCOMPARE(end - buffer, 5);
    // A sixth byte is compared to show that nothing, not even a terminating NUL, is written past
    // the returned end.
    QCOMPARE(QByteArray(buffer, 6), QByteArray("x\xE9?y?#"));
    QVERIFY(first);
    // U+0101 has no byte either, but comes later; only the first is reported. The pair is given as
    // its joined code point, not as its high surrogate.
    QCOMPARE(first->index, std::size_t(2));
    QCOMPARE(first->codePoint, char32_t(0x1F600));

    // '?' itself has its byte; the same pass over a text that the page holds finds none.
    end = codepage::toAnsi(u"a?\u20AC", buffer, &first);
    QCOMPARE(QByteArray(buffer, int(end - buffer)), QByteArray("a?\x80"));
    // first still held U+1F600 from the call before, so this also shows that a pass without a find
    // clears it.
    QVERIFY(!first);

    char16_t units[4] = { u'#', u'#', u'#', u'#' };
    // The explicit length of 3 makes the NUL part of the input: three units are written and the
    // fourth keeps its '#'.
    const char16_t *unitsEnd = codepage::fromAnsi(std::string_view("a\x80\0", 3), units);
    QCOMPARE(unitsEnd - units, 3);
    QVERIFY(std::u16string_view(units, 4) == std::u16string_view(u"a\u20AC\0#", 4));
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"

/*
 * Checks two comparisons of byte strings, for equality and for a common end, that take A-Z and a-z
 * as the same letters and leave other bytes as they are. Each _data function fills a table, and Qt
 * Test runs the function of the same name without that suffix once per row. The columns are
 * fetched by name, so a column renamed in one function must be renamed in the other.
 */
#include "asciiname.h"

#include <QTest>

class TestAsciiName : public QObject
{
    Q_OBJECT

private slots:
    void equalsIgnoringAsciiCase_data();
    void equalsIgnoringAsciiCase();
    void endsWithIgnoringAsciiCase_data();
    void endsWithIgnoringAsciiCase();
};

void TestAsciiName::equalsIgnoringAsciiCase_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("same") << QByteArray("NORV.EXE") << QByteArray("NORV.EXE") << true;
    QTest::newRow("other case") << QByteArray("NORV.EXE") << QByteArray("norv.exe") << true;
    QTest::newRow("mixed") << QByteArray("Script.Log") << QByteArray("sCRIPT.lOG") << true;
    QTest::newRow("A and Z") << QByteArray("az") << QByteArray("AZ") << true;
    QTest::newRow("longer") << QByteArray("NORV.EXE") << QByteArray("NORV.EXE.bak") << false;
    QTest::newRow("empty") << QByteArray() << QByteArray() << true;
    // Pairs that differ only in the bit that tells case for letters.
    QTest::newRow("[ and {") << QByteArray("[") << QByteArray("{") << false;
    // '@' is 0x40 and '`' is 0x60, just before 'A' and 'a': folding with 0x20 and a range one too
    // wide would make them equal.
    QTest::newRow("@ and `") << QByteArray("@") << QByteArray("`") << false;
    QTest::newRow("digit and control") << QByteArray("1") << QByteArray("\x11") << false;
    // Letters beyond ASCII stand for themselves, in any encoding.
    QTest::newRow("UTF-8 E acute") << QByteArray("\xC3\x89") << QByteArray("\xC3\xA9") << false;
    QTest::newRow("Latin-1 E acute") << QByteArray("\xC9") << QByteArray("\xE9") << false;
    // The length is given because the constructor would otherwise stop at the NUL and the row
    // would compare only "a" with "A".
    QTest::newRow("NUL inside") << QByteArray("a\0b", 3) << QByteArray("A\0B", 3) << true;
}

void TestAsciiName::equalsIgnoringAsciiCase()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);

    const std::string_view va(a.constData(), std::size_t(a.size()));
    const std::string_view vb(b.constData(), std::size_t(b.size()));
    QCOMPARE(asciiname::equalsIgnoringAsciiCase(va, vb), equal);
    // The order of the arguments must not matter; in the row "longer" this puts the longer name
    // first.
    QCOMPARE(asciiname::equalsIgnoringAsciiCase(vb, va), equal);
}

void TestAsciiName::endsWithIgnoringAsciiCase_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("endsWith");

    QTest::newRow("same case") << QByteArray("NORV.BAT") << QByteArray(".BAT") << true;
    QTest::newRow("other case") << QByteArray("norv.bat") << QByteArray(".BAT") << true;
    QTest::newRow("whole text") << QByteArray(".Bat") << QByteArray(".BAT") << true;
    // The text is one byte shorter than the tail, so 3 - 4 in an unsigned size would wrap around.
    QTest::newRow("shorter text") << QByteArray("BAT") << QByteArray(".BAT") << false;
    QTest::newRow("elsewhere") << QByteArray("NORV.BAT.TXT") << QByteArray(".BAT") << false;
    QTest::newRow("empty tail") << QByteArray("NORV") << QByteArray() << true;
}

void TestAsciiName::endsWithIgnoringAsciiCase()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, tail);
    QFETCH(bool, endsWith);

    QCOMPARE(
        asciiname::endsWithIgnoringAsciiCase(text.toStdString(), tail.toStdString()), endsWith);
}

QTEST_GUILESS_MAIN(TestAsciiName)
#include "tst_asciiname.moc"

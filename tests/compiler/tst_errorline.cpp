/*
 * Checks how a compiler log line is split into an editor line and a message, and how the number at
 * its head is read. The expected editor line is the whole part of the head, minus 1, minus the
 * count of include lines, so it counts from 0 and is negative inside the include. The second table
 * covers the lenient number reader by itself.
 */
#include "errorline.h"

#include <QTest>

#include <limits>

Q_DECLARE_METATYPE(std::optional<std::int32_t>)

class TestErrorLine : public QObject
{
    Q_OBJECT

private slots:
    void parseErrorLine_data();
    void parseErrorLine();
    void numericPrefix_data();
    void numericPrefix();
};

void TestErrorLine::parseErrorLine_data()
{
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<int>("includeLineCount");
    QTest::addColumn<std::optional<std::int32_t>>("editorLine");
    QTest::addColumn<QString>("message");

    using Line = std::optional<std::int32_t>;
    // 5 - 1 - 3 = 1, the second line in the editor.
    QTest::newRow("second source line") << "5:Type mismatch" << 3 << Line(1) << "Type mismatch";
    QTest::newRow("first line, no include") << "1:x" << 0 << Line(0) << "x";
    QTest::newRow("last include line") << "3:x" << 3 << Line(-1) << "x";
    // 4.7 is taken as 4 before 1 is subtracted.
    QTest::newRow("fraction rounds down") << "4.7:z" << 0 << Line(3) << "z";
    QTest::newRow("first colon splits") << "6:a:b" << 0 << Line(5) << "a:b";
    // A head without digits reads as 0, so the result is 0 - 1 - 2 = -3.
    QTest::newRow("head of letters is 0") << "x:y" << 2 << Line(-3) << "y";
    QTest::newRow("blank kept in message") << "7: text" << 0 << Line(6) << " text";
    QTest::newRow("no colon") << "Out of memory" << 4 << Line() << "Out of memory";
    // With nothing before the colon there is no head, and the whole line stays the message.
    QTest::newRow("colon first") << ":starts with colon" << 4 << Line() << ":starts with colon";
    QTest::newRow("empty message") << "8:" << 0 << Line(7) << "";
    // The line is dropped when it does not fit 32 bits, but the message is still cut at the colon.
    QTest::newRow("past the 32-bit range") << "99999999999:big" << 0 << Line() << "big";
    QTest::newRow("below the 32-bit range") << "-3000000000:small" << 0 << Line() << "small";
    // Subtracting 1 lands exactly on the lowest 32-bit value, so the range applies to the result,
    // not to the head.
    QTest::newRow("lowest line in range") << "-2147483647:low" << 0 << Line(-2147483648) << "low";
}

void TestErrorLine::parseErrorLine()
{
    QFETCH(QString, logLine);
    QFETCH(int, includeLineCount);
    QFETCH(std::optional<std::int32_t>, editorLine);
    QFETCH(QString, message);

    // The leading :: is needed because the test method of the same name hides the free function.
    const ErrorLine parsed = ::parseErrorLine(logLine, includeLineCount);
    QCOMPARE(parsed.editorLine, editorLine);
    QCOMPARE(parsed.message, message);
}

void TestErrorLine::numericPrefix_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");

    QTest::newRow("digits then letters") << "12abc" << 12.0;
    // Blanks are skipped rather than ending the number, so the digits join to 12.
    QTest::newRow("blank between digits") << "1 2" << 12.0;
    QTest::newRow("tab and line feed skipped") << "\t1\n2 " << 12.0;
    QTest::newRow("fraction") << "3.9" << 3.9;
    QTest::newRow("negative fraction") << "-0.5" << -0.5;
    QTest::newRow("plus sign") << "+7" << 7.0;
    QTest::newRow("leading point") << ".5" << 0.5;
    QTest::newRow("second point stops") << "1.2.3" << 1.2;
    QTest::newRow("exponent E") << "1E2" << 100.0;
    // D works as an exponent letter like E: 25 times 10 to the power -1 is 2.5.
    QTest::newRow("exponent D with sign") << "25d-1" << 2.5;
    QTest::newRow("exponent without digits") << "4E" << 4.0;
    QTest::newRow("comma is no point") << "1,5" << 1.0;
    QTest::newRow("letter first") << "x1" << 0.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    // Unlike tab and line feed, a carriage return ends the number.
    QTest::newRow("carriage return stops") << "1\r2" << 1.0;
    QTest::newRow("huge exponent") << "1E999" << std::numeric_limits<double>::infinity();
}

void TestErrorLine::numericPrefix()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(::numericPrefix(text), value);
}

QTEST_GUILESS_MAIN(TestErrorLine)
#include "tst_errorline.moc"

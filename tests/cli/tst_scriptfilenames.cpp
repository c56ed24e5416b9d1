/*
 * Checks the mapping between a script's name and the file stem that stands for it:
 * ScriptFileStem() one way, ScriptNameOfStem() the way back. Fixed pairs pin the exact spelling,
 * hostile names must survive the round trip, and a list of near misses must give no name. Together
 * they ask that a name has one stem and a stem one name, even where the file system ignores case.
 * QtTest calls a _data() function before its namesake and then runs the namesake once per row; the
 * tests share no state.
 */
#include "scriptfilenames.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// Names that break a file name somewhere: every character Windows refuses, its device names,
// trailing dots and blanks, control characters, case twins, letters outside ASCII, a lone
// surrogate, and the escape characters themselves.
QStringList hostileNames()
{
    return { "JOINGAME", "joingame", "JoinGame", "a", "A", "/", "\\", ":", "*", "?", "\"", "<", ">",
        "|", "a/b\\c:d", "dot.", "blank ", " lead", "..", ".hidden", "CON", "con", "NUL", "Aux",
        "COM1", "lpt9", "CONIN$", "CON.txt", "tab\tnew\nline\r", QString(QChar(0x7F)),
        QString(QChar(0x85)), "Ärger", "Straße", "日本語", "😀", QString(QChar(0xD800)),
        QString(QChar(0xDC00)) + "x", "%41", "+a", "100%", "MAP_SAY-12",
        QString(200, QLatin1Char('A')), QString(200, QChar(0xE9)),
        QString(199, QLatin1Char('b')) + "CON", QString(240, QLatin1Char('A')) + "NUL" };
}

} // namespace

class TestScriptFileNames : public QObject
{
    Q_OBJECT

private slots:
    void stem_data();
    void stem();
    void reversible_data();
    void reversible();
    void caseTwinsStayApart();
    void notAScriptsStem_data();
    void notAScriptsStem();
};

void TestScriptFileNames::stem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stem");

    QTest::newRow("upper case as it is") << "JOINGAME"
                                         << "JOINGAME";
    QTest::newRow("digits, - and _") << "MAP_SAY-12"
                                     << "MAP_SAY-12";
    QTest::newRow("lower case after +") << "joingame"
                                        << "+joingame";
    // A + switches the case of the letters after it, beginning from upper case: J stands as it is,
    // + turns to lower for "oin", + back for "G", + to lower again for "ame".
    QTest::newRow("mixed case") << "JoinGame"
                                << "J+oin+G+ame";
    // Digits have no case and do not reset it, so the one + before "map" still holds for the x.
    QTest::newRow("digits keep the case") << "map12x"
                                          << "+map12x";
    QTest::newRow("separators") << "a/b\\c:d"
                                << "+a%2Fb%5Cc%3Ad";
    QTest::newRow("Windows' refused characters") << "*?\"<>|"
                                                 << "%2A%3F%22%3C%3E%7C";
    QTest::newRow("trailing dot and blank") << "x. "
                                            << "+x%2E%20";
    QTest::newRow("leading dot") << ".x"
                                 << "%2E+x";
    QTest::newRow("control characters") << "\t\n\x7f"
                                        << "%09%0A%7F";
    // A part that is exactly a device name has its first letter escaped: C is 0x43, so CON becomes
    // %43ON. "nul" needs no escape because its + already breaks the match, nor does CON.txt, whose
    // part goes on after CON.
    QTest::newRow("device name") << "CON"
                                 << "%43ON";
    QTest::newRow("device name, digit") << "COM1"
                                        << "%43OM1";
    QTest::newRow("device name in lower case") << "nul"
                                               << "+nul";
    QTest::newRow("device name with more") << "CON.txt"
                                           << "CON%2E+txt";
    QTest::newRow("escape characters") << "%+"
                                       << "%25%2B";
    QTest::newRow("non-ASCII as UTF-8") << "Ärger"
                                        << "%C3%84+rger";
    QTest::newRow("a percent sign") << "100%"
                                    << "100%25";
    QTest::newRow("a tab") << "tab\there"
                           << "+tab%09here";
    QTest::newRow("beyond the BMP") << "😀"
                                    << "%F0%9F%98%80";
    // A lone surrogate has no valid UTF-8 form but must still come back, so U+D800 is written in
    // the three-byte pattern, ED A0 80.
    QTest::newRow("a surrogate alone") << QString(QChar(0xD800)) << "%ED%A0%80";
    QTest::newRow("long: parts of 240") << QString(250,
        QLatin1Char('A')) << QString(240, QLatin1Char('A')) + "/" + QString(10, QLatin1Char('A'));
    // After 239 letters one place of the 240 is left and %2F needs three, so the first part ends
    // short and the escape opens the next.
    QTest::newRow("long: an escape is not split")
        << QString(239, QLatin1Char('A')) + "/" << QString(239, QLatin1Char('A')) + "/%2F";
    // The device rule holds for each part, not just for the whole stem: the cut after 240 letters
    // leaves AUX alone.
    QTest::newRow("long: a device name as the last part")
        << QString(240, QLatin1Char('A')) + "AUX" << QString(240, QLatin1Char('A')) + "/%41UX";
}

void TestScriptFileNames::stem()
{
    QFETCH(QString, name);
    QFETCH(QString, stem);
    QCOMPARE(ScriptFileStem(name), stem);
}

void TestScriptFileNames::reversible_data()
{
    QTest::addColumn<QString>("name");
    // The tag is a shortened, escaped label for the log; the test itself gets the whole name.
    for (const QString &name : hostileNames())
        QTest::newRow(qPrintable(name.left(20).toUtf8().toPercentEncoding())) << name;
}

void TestScriptFileNames::reversible()
{
    QFETCH(QString, name);
    const QString stem = ScriptFileStem(name);
    QCOMPARE(ScriptNameOfStem(stem), name);
    // A file system that changes the case gives the same name back.
    QCOMPARE(ScriptNameOfStem(stem.toLower()), name);
    QCOMPARE(ScriptNameOfStem(stem.toUpper()), name);

    // The quantifier refuses an empty part too. CONIN$ is missing from the device pattern because
    // $ is outside this set and so must be escaped anyway.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_+%-]+$"));
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$"),
        QRegularExpression::CaseInsensitiveOption);
    // A slash in the stem starts a new folder level, so characters, length and device names are
    // checked part by part.
    for (const QString &part : stem.split(QLatin1Char('/'))) {
        QVERIFY2(safe.match(part).hasMatch(), qPrintable(part));
        QVERIFY2(part.size() <= MaxStemPart, qPrintable(part));
        QVERIFY2(!device.match(part).hasMatch(), qPrintable(part));
    }
}

void TestScriptFileNames::caseTwinsStayApart()
{
    const QStringList twins { "abc", "ABC", "Abc", "aBC", "abC", "ä", "Ä", "con", "CON", "Con" };
    QSet<QString> folded;
    // Lower-casing imitates a file system that ignores case. The marks keep the twins apart: "ABC"
    // gives abc, "abc" gives +abc, "Abc" gives a+bc.
    for (const QString &name : twins)
        folded.insert(ScriptFileStem(name).toLower());
    QCOMPARE(folded.size(), twins.size());
}

void TestScriptFileNames::notAScriptsStem_data()
{
    QTest::addColumn<QString>("stem");
    QTest::newRow("empty") << "";
    QTest::newRow("a dot") << "A.B";
    QTest::newRow("a blank") << "A B";
    QTest::newRow("a short escape") << "A%4";
    QTest::newRow("a bad escape") << "%G1";
    QTest::newRow("a NUL") << "A%00";
    // %4A is J, which never needs an escape. Accepting it would give JOINGAME a second file beside
    // JOINGAME itself; the two marks in the next row cancel out in the same way.
    QTest::newRow("a needless escape") << "%4AOINGAME";
    QTest::newRow("needless case marks") << "++JOINGAME";
    QTest::newRow("a device name") << "CON";
    // These are the surrogates D83D and DE00 written singly. As a pair they are one character,
    // whose only accepted form is %F0%9F%98%80.
    QTest::newRow("a split pair") << "%ED%A0%BD%ED%B8%80";
    // C1 81 spells A (0x41) in two bytes where one is enough.
    QTest::newRow("too long a form") << "%C1%81";
    QTest::newRow("no UTF-8") << "%FF";
    // A boundary is only right where the part before it is full; AB is far from 240, so this is no
    // stem of ABCD.
    QTest::newRow("a part boundary of its own") << "AB/CD";
    QTest::newRow("an empty part") << QString(240, QLatin1Char('A')) + "//B";
    QTest::newRow("a leading slash") << "/A";
}

void TestScriptFileNames::notAScriptsStem()
{
    QFETCH(QString, stem);
    QCOMPARE(ScriptNameOfStem(stem), std::nullopt);
}

QTEST_GUILESS_MAIN(TestScriptFileNames)
#include "tst_scriptfilenames.moc"

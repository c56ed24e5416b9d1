/*
 * Checks ScriptSkeleton against a table of script names, each paired with the exact text it must
 * give or with no text at all. skeleton_data fills the table, and QtTest then calls skeleton once
 * for each row. The constants A to K hold the full texts, and None marks a name that gets nothing.
 * The rows also fix how a name is matched: some words match a name that merely begins with them,
 * others only the whole name.
 */
#include "scriptskeleton.h"

#include <QTest>

class TestScriptSkeleton : public QObject
{
    Q_OBJECT

private slots:
    void skeleton_data();
    void skeleton();
};

namespace {

// The texts spelled out in full, so a wrong space, case or line break shows.
const QString A = QStringLiteral("FUNCTION Main(Player AS LONG, Message AS STRING) AS LONG\r\n"
                                 "   Main = Continue\r\nEND FUNCTION");
// Main is a SUB here, so unlike A it has no result type and no line Main = Continue.
const QString B = QStringLiteral("SUB Main(Player AS LONG)\r\nEND SUB");
const QString C
    = QStringLiteral("FUNCTION Main(Player AS LONG) AS LONG\r\n   Main = Continue\r\nEND FUNCTION");
const QString D = QStringLiteral("FUNCTION Main(Killer AS LONG, Killee AS LONG) AS LONG\r\n"
                                 "   Main = Continue\r\nEND FUNCTION");
// From here on the parameters are typed with a lower-case as, and Main = Continue, where present,
// has lost its three leading blanks. The comparison is exact, so these texts cannot be tidied to
// match A to D.
const QString E = QStringLiteral("FUNCTION Main(Player as LONG, Command as STRING, Parm1 as "
                                 "STRING, Parm2 as STRING, Parm3 as STRING) AS LONG\r\n"
                                 "Main = Continue\r\nEND FUNCTION");
const QString F = QStringLiteral("FUNCTION Main(Player as LONG, Target as LONG, Damage as LONG)"
                                 "\r\nMain = Continue\r\nEND FUNCTION");
const QString G = QStringLiteral("FUNCTION Main(Player as LONG, Monster as LONG, Damage as LONG)"
                                 "\r\nMain = Continue\r\nEND FUNCTION");
const QString H = QStringLiteral("SUB Main(Player as LONG)\r\nEND SUB");
const QString I
    = QStringLiteral("FUNCTION Main(Player as LONG)\r\nMain = Continue\r\nEND FUNCTION");
const QString J = QStringLiteral(
    "FUNCTION Main(Player as LONG, Target as LONG)\r\nMain = Continue\r\nEND FUNCTION");
// No blank follows the commas between the parameters, unlike in the other texts.
const QString K
    = QStringLiteral("SUB Main(Player as LONG,MAP as LONG,X as LONG,Y as LONG)\r\nEND SUB");
const QString None; // a null string: no skeleton

} // namespace

void TestScriptSkeleton::skeleton_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    // Every step, and each "begins with" alone and continued.
    QTest::newRow("MAPSAY") << "MAPSAY" << A;
    // MAPSAYHELLO begins with MAPSAY and also with MAP, which give different texts, A and B. The
    // row fails if the shorter word is tried first.
    QTest::newRow("MAPSAY continued (before MAP)") << "MAPSAYHELLO" << A;
    QTest::newRow("MAPSAY trailing blank") << "MAPSAY " << A;
    QTest::newRow("MONSTERDIE") << "MONSTERDIE" << B;
    QTest::newRow("MONSTERDIE continued") << "MONSTERDIE7" << B;
    QTest::newRow("MAP") << "MAP" << B;
    QTest::newRow("MAPS") << "MAPS" << B;
    QTest::newRow("MAP1") << "MAP1" << B;
    QTest::newRow("JOINMAP") << "JOINMAP" << B;
    QTest::newRow("JOINMAP continued") << "JOINMAP12" << B;
    QTest::newRow("PARTMAP continued") << "PARTMAPX" << B;
    QTest::newRow("JOINGAME") << "JOINGAME" << B;
    QTest::newRow("PARTGAME") << "PARTGAME" << B;
    // JOINGAME must be the whole name: one more character, even a blank, gives no skeleton, while
    // JOINMAP12 above still gets B.
    QTest::newRow("JOINGAME2 is no equality") << "JOINGAME2" << None;
    QTest::newRow("JOINGAME trailing blank") << "JOINGAME " << None;
    QTest::newRow("GETOBJ") << "GETOBJ" << C;
    QTest::newRow("USEOBJ continued") << "USEOBJ5" << C;
    QTest::newRow("DROPOBJ continued") << "DROPOBJSWORD" << C;
    QTest::newRow("MONSTERSEE continued") << "MONSTERSEE3" << C;
    QTest::newRow("PLAYERDIE") << "PLAYERDIE" << C;
    QTest::newRow("PLAYERDIE continued") << "PLAYERDIE1" << None;
    QTest::newRow("KILLPLAYER") << "KILLPLAYER" << D;
    QTest::newRow("BROADCAST") << "BROADCAST" << A;
    QTest::newRow("COMMAND") << "COMMAND" << E;
    QTest::newRow("ATTACKPLAYER") << "ATTACKPLAYER" << F;
    QTest::newRow("ATTACKMONSTER") << "ATTACKMONSTER" << G;
    QTest::newRow("MONSTERATTACK") << "MONSTERATTACK" << G;
    QTest::newRow("TILESCRIPT") << "TILESCRIPT" << H;
    QTest::newRow("NIGHTTIME") << "NIGHTTIME" << I;
    QTest::newRow("DAYTIME") << "DAYTIME" << I;
    QTest::newRow("CLICKPLAYER") << "CLICKPLAYER" << J;
    QTest::newRow("PLAYERLEVELUP") << "PLAYERLEVELUP" << I;
    QTest::newRow("CLICKMAP is not MAP") << "CLICKMAP" << K;
    QTest::newRow("CLICKMAP continued") << "CLICKMAPX" << None;

    // Exact comparison: no folding of case, no trimming.
    QTest::newRow("lower case") << "joingame" << None;
    QTest::newRow("mixed case prefix") << "MapSay" << None;
    QTest::newRow("leading blank") << " MAPSAY" << None;
    QTest::newRow("empty") << "" << None;
    QTest::newRow("unknown") << "SOMETHING" << None;
    // The name must begin with the word, not the word with the name: MA is only the start of MAP.
    QTest::newRow("shorter than a word") << "MA" << None;
}

void TestScriptSkeleton::skeleton()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);

    const std::optional<QString> got = ScriptSkeleton(name);
    // A null string, not merely an empty one, marks a row without a skeleton. The return is needed
    // because the checks below dereference got.
    if (expected.isNull()) {
        QVERIFY2(!got, qPrintable(got.value_or(QString())));
        return;
    }
    QVERIFY(got);
    QCOMPARE(*got, expected);
    // Lines are separated by CR LF only, and nothing follows the last line.
    QVERIFY(!got->endsWith(QLatin1Char('\n')) && !got->endsWith(QLatin1Char('\r')));
    // Each LF must belong to a CR LF pair: A has two of both, and a lone LF would make the first
    // count larger.
    QCOMPARE(got->count(QLatin1Char('\n')), got->count(QLatin1StringView("\r\n")));
}

QTEST_GUILESS_MAIN(TestScriptSkeleton)
#include "tst_scriptskeleton.moc"

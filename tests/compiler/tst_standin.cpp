#include "codepage.h"
#include "runcompiler.h"

#include "compilerrun.h"
#include "runprocess.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<std::int32_t>)

namespace {

// The script gets the build directory first and the directory to fill second; the result is what
// runProcess() reports.
bool prepare(const QString &workdir)
{
    return runProcess("bash", { PREPARE_WORKDIR, TERVALE_BUILD_DIR, workdir });
}

} // namespace

class TestStandIn : public QObject
{
    Q_OBJECT

private slots:
    void compile_data();
    void compile();
    void preparedWorkdir();
    void preparedWorkdirKeepsRealFiles();
};

void TestStandIn::compile_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("windowStyle");
    QTest::addColumn<int>("value");
    QTest::addColumn<std::optional<std::int32_t>>("editorLine");
    QTest::addColumn<QString>("message");

    using Line = std::optional<std::int32_t>;
    const int compiled = CompileOutcome::Compiled;
    const int error = CompileOutcome::CompileError;
    QTest::newRow("SUB skeleton") << "SUB Main(Player AS LONG)\r\nEND SUB" << SW_HIDE << compiled
                                  << Line() << "";
    QTest::newRow("FUNCTION skeleton, shown")
        << "FUNCTION Main(Player AS LONG, Message AS STRING) AS LONG\r\n   Main = Continue\r\n"
           "END FUNCTION"
        << SW_SHOWNORMAL << compiled << Line() << "";
    QTest::newRow("statements and comments")
        << "' greets\r\nSUB Main(Player as LONG,MAP as LONG,X as LONG,Y as LONG)\r\n\r\n"
           "   REM say it\r\n   PRINT \"hi é\"\r\nEND SUB\r\n"
        << SW_HIDE << compiled << Line() << "";
    // Editor lines count from 0 in the source alone, so "$$$" on its third line is 2, however long
    // the include is.
    QTest::newRow("bad statement")
        << "SUB Main(Player AS LONG)\r\n   Main = Continue\r\n   $$$\r\nEND SUB" << SW_HIDE << error
        << Line(2) << "Syntax error";
    QTest::newRow("wrong END") << "FUNCTION Main(Player as LONG)\r\nMain = Continue\r\nEND SUB"
                               << SW_HIDE << error << Line(2) << "END SUB without SUB";
    // An unclosed routine is reported at the line that opens it, here 0, not at the end of the
    // source.
    QTest::newRow("never closed") << "SUB Main(Player AS LONG)\r\n   x = 1" << SW_SHOWNORMAL
                                  << error << Line(0) << "SUB without END SUB";
    QTest::newRow("outside a routine") << "SUB Main()\r\nEND SUB\r\nx = 1" << SW_HIDE << error
                                       << Line(2) << "Statement outside of a SUB or FUNCTION";
}

void TestStandIn::compile()
{
    QFETCH(QString, source);
    QFETCH(int, windowStyle);
    QFETCH(int, value);
    QFETCH(std::optional<std::int32_t>, editorLine);
    QFETCH(QString, message);

    WorkDir dir;
    QVERIFY(QFile::copy(NORV_STANDIN, "NORV.EXE"));
    QVERIFY(writeBytes("NORV.INC", kInclude));

    const CompileOutcome outcome = run(source, windowStyle).outcome;
    QCOMPARE(int(outcome.value), value);
    QCOMPARE(outcome.editorLine, editorLine);
    QCOMPARE(outcome.message, message);
    if (value == CompileOutcome::Compiled) {
        // The stand-in's own bytes for this source, NUL and high bytes included.
        const QByteArray bin = readBytes("SCRIPT.BIN");
        // The length 6 is needed because the signature holds a NUL in its middle.
        QVERIFY(bin.startsWith(QByteArray("NRV\0\x01\xFF", 6)));
        for (const QString &line : source.split("\r\n")) {
            // Only lines that open a routine are looked for, in their 8-bit form; "END SUB" does
            // not start with either word and is passed over.
            if (line.startsWith("SUB") || line.startsWith("FUNCTION"))
                QVERIFY(bin.contains(toBytes(line)));
        }
        QCOMPARE(outcome.compiledBytes, bin);
    } else {
        QVERIFY(outcome.compiledBytes.isEmpty());
    }
    QVERIFY(noChildLeft());
}

void TestStandIn::preparedWorkdir()
{
    WorkDir dir;
    // Neither "new" nor "work" exists yet, so the script has to create both levels.
    const QString workdir = dir.path() + "/new/work";
    QVERIFY(prepare(workdir));
    // The run finds its files by relative name, so the prepared directory must be the current one.
    QVERIFY(QDir::setCurrent(workdir));
    QCOMPARE(entries(), (QStringList { "NORV.EXE", "NORV.INC" }));

    const CompileOutcome outcome = run(
        "FUNCTION Main(Player AS LONG) AS LONG\r\n   Main = Continue\r\nEND FUNCTION", SW_HIDE)
                                       .outcome;
    QCOMPARE(int(outcome.value), int(CompileOutcome::Compiled));
    // The source uses Continue but does not define it, so this text shows that the prepared
    // include was compiled in.
    QVERIFY(outcome.compiledBytes.contains("CONST Continue = 1"));
}

void TestStandIn::preparedWorkdirKeepsRealFiles()
{
    WorkDir dir;
    // Both names differ in case from those the script would create; matched by exact case on a
    // case-sensitive file system, they would gain a second NORV.EXE and NORV.INC beside them.
    QVERIFY(writeBytes("norv.exe", "the real compiler"));
    QVERIFY(writeBytes("Norv.Inc", "the real include"));
    QVERIFY(prepare(dir.path()));
    QCOMPARE(entries(), (QStringList { "Norv.Inc", "norv.exe" }));
    QCOMPARE(readBytes("norv.exe"), QByteArray("the real compiler"));
    QCOMPARE(readBytes("Norv.Inc"), QByteArray("the real include"));
}

QTEST_GUILESS_MAIN(TestStandIn)
#include "tst_standin.moc"

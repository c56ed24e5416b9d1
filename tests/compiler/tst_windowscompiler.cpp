#include "cmd.h"
#include "codepage.h"
#include "runcompiler.h"
#include "wine.h"

#include "compilerrun.h"
#include "wineprocesses.h"

#include <QScopeGuard>
#include <QTest>

#include <optional>

#include <fcntl.h>

Q_DECLARE_METATYPE(std::optional<std::int32_t>)

// The stand-in compiler built for Windows, run as "NORV.EXE" through the real Wine, as an
// operator runs the game server's own compiler, in a compiler session as the editor holds one.
// Each test uses a Wine prefix of its own.
namespace {

const QString kNorv64 = QStringLiteral(NORV64_EXE);
const QString kNorv32 = QStringLiteral(NORV32_EXE);

// The program's copy with another machine in its PE header.
bool copyForMachine(const QString &from, const QString &to, quint16 machine)
{
    QByteArray bytes = readBytes(from);
    if (bytes.size() < 0x40)
        return false;
    const quint32 pe = quint8(bytes[0x3C]) | quint8(bytes[0x3D]) << 8 | quint8(bytes[0x3E]) << 16
        | quint32(quint8(bytes[0x3F])) << 24;
    if (pe + 6 > quint32(bytes.size()) || bytes.mid(pe, 4) != QByteArray("PE\0\0", 4))
        return false;
    bytes[pe + 4] = char(machine & 0xFF);
    bytes[pe + 5] = char(machine >> 8);
    return writeBytes(to, bytes)
        && QFile::setPermissions(to, QFile::permissions(to) | QFile::ExeOwner);
}

} // namespace

class TestWindowsCompiler : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void compile_data();
    void compile();
    void notStarted_data();
    void notStarted();
    void prefixPreparedAtStart();
    void firstRunWaitsForPreparation();
    void preparationFails();

private:
    QTemporaryDir m_prefixes;
    QString m_prefix;
    std::optional<CompilerSession> m_session;
};

void TestWindowsCompiler::initTestCase()
{
    QVERIFY(m_prefixes.isValid());
    m_prefix = m_prefixes.filePath("prefix");
    qputenv("WINEPREFIX", m_prefix.toUtf8());
    m_session.emplace();
}

// The wineserver that the first compile started, kept for those after it, is ended as the
// session ends, with every Wine program of its prefix.
void TestWindowsCompiler::cleanupTestCase()
{
    m_session.reset();
    QTRY_COMPARE_WITH_TIMEOUT(processesIn(m_prefix).join(", "), QString(), 10000);
}

void TestWindowsCompiler::compile_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("windowStyle");
    QTest::addColumn<int>("value");
    QTest::addColumn<std::optional<std::int32_t>>("editorLine");
    QTest::addColumn<QString>("message");

    using Line = std::optional<std::int32_t>;
    const QString good
        = "FUNCTION Main(Player AS LONG) AS LONG\r\n   Main = Continue\r\nEND FUNCTION";
    const QString bad = "SUB Main(Player AS LONG)\r\n   Main = Continue\r\n   $$$\r\nEND SUB";
    for (const auto &[program, bits] : { std::pair { kNorv64, 64 }, std::pair { kNorv32, 32 } }) {
        const QByteArray name = QByteArray::number(bits) + "-bit: ";
        QTest::newRow(name + "TEST compiles") << program << bits << good << SW_SHOWNORMAL
                                              << int(CompileOutcome::Compiled) << Line() << "";
        QTest::newRow(name + "an error behind a three-line include")
            << program << bits << bad << SW_SHOWNORMAL << int(CompileOutcome::CompileError)
            << Line(2) << "Syntax error";
        QTest::newRow(name + "Ok's hidden run, its exact bytes")
            << program << bits << good << SW_HIDE << int(CompileOutcome::Compiled) << Line() << "";
    }
}

void TestWindowsCompiler::compile()
{
    QFETCH(QString, program);
    QFETCH(int, bits);
    QFETCH(QString, source);
    QFETCH(int, windowStyle);
    QFETCH(int, value);
    QFETCH(std::optional<std::int32_t>, editorLine);
    QFETCH(QString, message);

    if (program.isEmpty())
        QSKIP("no mingw-w64 compiler for this width: the stand-in is not built for Windows");
    const wine::Installation installed = wine::find();
    if (bits == 64 && installed.loader64.empty())
        QSKIP("Wine's 64-bit loader is not installed (Debian: wine64)");
    if (bits == 32 && installed.loader32.empty())
        QSKIP("Wine's 32-bit support is not installed (Debian: dpkg --add-architecture i386; "
              "apt-get install wine32:i386): the 32-bit compiler is not run");

    WorkDir dir;
    QVERIFY(QFile::copy(program, "NORV.EXE"));
    QVERIFY(writeBytes("NORV.INC", kInclude));
    const CompileOutcome outcome = run(source, windowStyle).outcome;
    QVERIFY2(int(outcome.value) == value, qPrintable(describe(outcome)));
    QCOMPARE(outcome.editorLine, editorLine);
    QCOMPARE(outcome.message, message);
    if (value == CompileOutcome::Compiled) {
        const QByteArray bin = readBytes("SCRIPT.BIN");
        QVERIFY(bin.startsWith(QByteArray("NRV\0\x01\xFF", 6)));
        QVERIFY(bin.contains("FUNCTION Main(Player AS LONG) AS LONG"));
        QCOMPARE(outcome.compiledBytes, bin);
        // The compiler named its files as the batch file's words have them.
        QVERIFY(entries().contains("SCRIPT.ASM"));
    }
    QCOMPARE(readBytes("script.bas"), kInclude + toBytes(source) + "\r\n");
    QVERIFY(!entries().contains("COMPILE.BAT"));
    QVERIFY(noChildLeft());
}

void TestWindowsCompiler::notStarted_data()
{
    QTest::addColumn<QString>("program"); // "dos", "ARM64" or a program to copy
    QTest::addColumn<QString>("winePath"); // "": as installed
    QTest::addColumn<QString>("detail");

    QTest::newRow("a DOS program") << "dos"
                                   << ""
                                   << "NORV.EXE is a DOS program; only Windows programs (32- or "
                                      "64-bit) run here, through Wine";
    QTest::newRow("a PE for ARM64") << "ARM64"
                                    << ""
                                    << "NORV.EXE is a Windows program for ARM64; Wine here runs "
                                       "only x86-64 and 32-bit x86 programs";
    QTest::newRow("a 32-bit program, Wine without its 32-bit part")
        << kNorv32 << "wine64-only"
        << "NORV.EXE is a 32-bit Windows program; Wine's 32-bit support is missing: sudo dpkg "
           "--add-architecture i386 && sudo apt-get update && sudo apt-get install wine32:i386";
    QTest::newRow("a 64-bit program, no Wine") << kNorv64 << "none"
                                               << "NORV.EXE is a 64-bit Windows program; Wine is "
                                                  "missing: sudo apt-get install wine wine64";
}

// A program that cannot run here is not started, and the outcome says why; the batch file goes.
void TestWindowsCompiler::notStarted()
{
    QFETCH(QString, program);
    QFETCH(QString, winePath);
    QFETCH(QString, detail);

    WorkDir dir;
    if (program == "dos") {
        QVERIFY(writeBytes("NORV.EXE", QByteArray("MZ\x90\0\3\0\0\0\4\0", 10)));
    } else if (program == "ARM64") {
        if (kNorv64.isEmpty())
            QSKIP("no mingw-w64 compiler: the stand-in is not built for Windows");
        QVERIFY(copyForMachine(kNorv64, "NORV.EXE", 0xAA64));
    } else {
        if (program.isEmpty())
            QSKIP("no mingw-w64 compiler for this width: the stand-in is not built for Windows");
        QVERIFY(QFile::copy(program, "NORV.EXE"));
    }
    QVERIFY(writeBytes("NORV.INC", kInclude));
    if (!winePath.isEmpty()) {
        // Wine's directory as it would be with only its 64-bit part, or none at all.
        QVERIFY(QDir().mkdir("wine"));
        const wine::Installation installed = wine::find();
        if (winePath == "wine64-only") {
            if (installed.loader64.empty())
                QSKIP("Wine's 64-bit loader is not installed (Debian: wine64)");
            QVERIFY(QFile::link(QString::fromStdString(installed.loader64), "wine/wine64"));
        }
        qputenv("TERVALE_WINE_PATH", (dir.path() + "/wine").toUtf8());
    }
    const CompileOutcome outcome = run("SUB Main(Player AS LONG)\r\nEND SUB", SW_HIDE).outcome;
    qunsetenv("TERVALE_WINE_PATH");
    QCOMPARE(int(outcome.value), int(CompileOutcome::NotStarted));
    QCOMPARE(outcome.detail, detail);
    QVERIFY(!entries().contains("COMPILE.BAT"));
    QVERIFY(noChildLeft());
}

// At the editor's start, a Windows "NORV.EXE" has Wine's prefix made in the background; when
// the editor ends, so does the wineserver it started, and with it every Wine program there.
void TestWindowsCompiler::prefixPreparedAtStart()
{
    if (kNorv64.isEmpty())
        QSKIP("no mingw-w64 compiler: the stand-in is not built for Windows");
    if (wine::find().loader64.empty())
        QSKIP("Wine's 64-bit loader is not installed (Debian: wine64)");

    WorkDir dir;
    QVERIFY(QFile::copy(kNorv64, "NORV.EXE"));
    const QString prefix = m_prefixes.filePath("prepared");
    qputenv("WINEPREFIX", prefix.toUtf8());
    m_session.reset(); // one session at a time
    const auto restore = qScopeGuard([this] {
        qputenv("WINEPREFIX", m_prefix.toUtf8());
        m_session.emplace();
    });
    {
        const CompilerSession session;
        // Until Wine has written the prefix's registry: made by wineboot, not by a compile.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(prefix + "/system.reg"), 120000);
        QVERIFY(!processesIn(prefix).isEmpty()); // the wineserver, kept for the compiles
        QVERIFY(noChildLeft()); // neither it nor wineboot is ours to reap
    }
    QTRY_COMPARE_WITH_TIMEOUT(processesIn(prefix), QStringList(), 30000);
}

// A run in a session that began with a fresh prefix waits until Wine has prepared it, telling
// the session's handler once, with a descriptor to watch; the runs after it do not wait.
void TestWindowsCompiler::firstRunWaitsForPreparation()
{
    if (kNorv64.isEmpty())
        QSKIP("no mingw-w64 compiler: the stand-in is not built for Windows");
    if (wine::find().loader64.empty())
        QSKIP("Wine's 64-bit loader is not installed (Debian: wine64)");

    WorkDir dir;
    QVERIFY(QFile::copy(kNorv64, "NORV.EXE"));
    QVERIFY(writeBytes("NORV.INC", kInclude));
    const QString prefix = m_prefixes.filePath("fresh");
    qputenv("WINEPREFIX", prefix.toUtf8());
    m_session.reset();
    const auto restore = qScopeGuard([this] {
        qputenv("WINEPREFIX", m_prefix.toUtf8());
        m_session.emplace();
    });
    {
        QList<bool> waits; // each call: whether its descriptor was open
        const CompilerSession session(
            [&waits](int descriptor, int) { waits << (::fcntl(descriptor, F_GETFD) != -1); });
        const QString good = "FUNCTION Main(Player AS LONG) AS LONG\r\nEND FUNCTION";
        const CompileOutcome first = run(good).outcome;
        QVERIFY2(first.value == CompileOutcome::Compiled, qPrintable(describe(first)));
        QCOMPARE(waits, QList<bool> { true });
        QVERIFY(QFileInfo(prefix + "/drive_c/windows").isDir());
        const CompileOutcome second = run(good).outcome;
        QVERIFY2(second.value == CompileOutcome::Compiled, qPrintable(describe(second)));
        QCOMPARE(waits.size(), 1);
        QVERIFY(noChildLeft());
    }
    QTRY_COMPARE_WITH_TIMEOUT(processesIn(prefix), QStringList(), 30000);
}

// A prefix that Wine cannot prepare stops the run before the compiler: NotStarted, saying so.
void TestWindowsCompiler::preparationFails()
{
    if (kNorv64.isEmpty())
        QSKIP("no mingw-w64 compiler: the stand-in is not built for Windows");
    if (wine::find().loader64.empty())
        QSKIP("Wine's 64-bit loader is not installed (Debian: wine64)");

    WorkDir dir;
    QVERIFY(QFile::copy(kNorv64, "NORV.EXE"));
    QVERIFY(writeBytes("NORV.INC", kInclude));
    QVERIFY(writeBytes("file", "")); // a prefix inside it cannot be made
    const QString prefix = dir.path() + "/file/prefix";
    qputenv("WINEPREFIX", prefix.toUtf8());
    const CompileOutcome outcome = run("SUB Main(Player AS LONG)\r\nEND SUB", SW_HIDE).outcome;
    qputenv("WINEPREFIX", m_prefix.toUtf8());
    QCOMPARE(int(outcome.value), int(CompileOutcome::NotStarted));
    QCOMPARE(outcome.detail,
        "Wine could not prepare its prefix " + prefix
            + ": wineboot ended with status 1 (\"wine wineboot -i\" in a terminal says why)");
    QVERIFY(!entries().contains("COMPILE.BAT"));
    QVERIFY(noChildLeft());
}

QTEST_GUILESS_MAIN(TestWindowsCompiler)
#include "tst_windowscompiler.moc"

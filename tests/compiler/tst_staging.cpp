#include "staging.h"

#include "workdir.h"

#include <QTest>

#include <sys/stat.h>

namespace {

// The bytes "script.bas" must hold: each line, by hand in 8-bit form, ended by CR LF, then
// the source and CR LF.
QByteArray expectedScript(const QList<QByteArray> &lines, const QByteArray &source)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + "\r\n";
    return bytes + source + "\r\n";
}

} // namespace

class TestStaging : public QObject
{
    Q_OBJECT

private slots:
    void includeLines_data();
    void includeLines();
    void includeNotARegularFile();
    void batchFile();
};

void TestStaging::includeLines_data()
{
    QTest::addColumn<QByteArray>("include");
    QTest::addColumn<QList<QByteArray>>("lines"); // as the line rule reads them

    using Lines = QList<QByteArray>;
    QTest::newRow("empty file") << QByteArray() << Lines();
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << Lines { "a", "b" };
    QTest::newRow("last line unended") << QByteArray("a\r\nb") << Lines { "a", "b" };
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << Lines { "a", "b" };
    QTest::newRow("lone LF is a character") << QByteArray("a\nb\n") << Lines { "a\nb\n" };
    QTest::newRow("LF CR") << QByteArray("a\n\rb") << Lines { "a\n", "b" };
    QTest::newRow("empty lines") << QByteArray("\r\n\r\n") << Lines { "", "" };
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\n") << Lines { "a", "" };
    QTest::newRow("CR at the end") << QByteArray("a\r\nb\r") << Lines { "a", "b" };
    QTest::newRow("LF at the end") << QByteArray("a\rb\n") << Lines { "a", "b\n" };
    QTest::newRow("only lone CRs") << QByteArray("\r\r\r") << Lines { "", "", "" };
    QTest::newRow("CR LF LF") << QByteArray("a\r\n\nb") << Lines { "a", "\nb" };
    QTest::newRow("code page bytes unchanged")
        << QByteArray("\x80\x81\xE9\x00z", 5) << Lines { QByteArray("\x80\x81\xE9\x00z", 5) };
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    QTest::newRow("every byte value") << every << Lines { every.first(13), every.sliced(14) };
    // Line ends at every place of a counting run, with and without their LF.
    QByteArray varied;
    Lines variedLines;
    for (int length = 0; length < 300; length += 7) {
        const QByteArray line(length, char('a' + length % 26));
        varied += line + (length % 3 ? "\r\n" : "\r");
        variedLines << line;
    }
    QTest::newRow("line ends at every offset") << varied << variedLines;
    QTest::newRow("line ends at every offset, unended")
        << varied + "z" << variedLines + Lines { "z" };
    // More line ends than one counter holds.
    QTest::newRow("ten thousand lone CRs") << QByteArray(10000, '\r') << Lines(10000, "");
    QByteArray crLfs;
    for (int i = 0; i < 10000; ++i)
        crLfs += "\r\n";
    QTest::newRow("ten thousand CR LFs") << crLfs << Lines(10000, "");
}

void TestStaging::includeLines()
{
    QFETCH(QByteArray, include);
    QFETCH(QList<QByteArray>, lines);

    WorkDir dir;
    QVERIFY(writeBytes("NORV.INC", include));
    QVERIFY(writeBytes("script.bas", "a longer file from an earlier run, to be emptied"));
    const std::int32_t count = stageScript("S\x80\r\nT", fileapi::Listing());
    QCOMPARE(count, std::int32_t(lines.size()));
    QCOMPARE(readBytes("script.bas"), expectedScript(lines, "S\x80\r\nT"));
}

// An include that is not a regular file (a FIFO here) is refused at once, before anything is
// written: read, it would wait for a writer or never end.
void TestStaging::includeNotARegularFile()
{
    WorkDir dir;
    QCOMPARE(::mkfifo("norv.inc", 0600), 0);
    try {
        stageScript("S", fileapi::Listing());
        QFAIL("a FIFO was staged");
    } catch (const fileapi::FileError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), "Cannot read \"norv.inc\": Not a regular file");
    }
    QCOMPARE(entries(), QStringList { "norv.inc" });
}

void TestStaging::batchFile()
{
    WorkDir dir;
    QVERIFY(writeBytes("Compile.Bat", "an older and longer batch file from an earlier run"));
    stageBatchFile(fileapi::Listing());
    QCOMPARE(entries(), QStringList { "Compile.Bat" });
    QCOMPARE(readBytes("Compile.Bat"),
        QByteArray("NORV SCRIPT.BAS SCRIPT.ASM SCRIPT.BIN SCRIPT.LOG\r\n"));
}

QTEST_GUILESS_MAIN(TestStaging)
#include "tst_staging.moc"

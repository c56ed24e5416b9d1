#include "codepage.h"
#include "fileapi.h"
#include "module1.h"

#include "workdir.h"

#include <QTest>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// "dir:NAME", "link:NAME=TARGET" or a file name, beside a file "real" and a directory "sub".
bool createEntry(const QString &entry)
{
    if (!writeBytes("real", "x") || !QDir().mkdir("sub"))
        return false;
    if (entry.startsWith("dir:"))
        return QDir().mkdir(entry.mid(4));
    if (entry.startsWith("link:")) {
        const QStringList parts = entry.mid(5).split('=');
        return QFile::link(parts[1], parts[0]);
    }
    return writeBytes(entry, "");
}

} // namespace

class TestFileApi : public QObject
{
    Q_OBJECT

private slots:
    void FileExists_data();
    void FileExists();
    void sharedListing_data();
    void sharedListing();
    void sharedListingFollowsOwnChanges();
    void sharedListingRelists();
    void readTextLines_data();
    void readTextLines();
    void textLineBytes_data();
    void textLineBytes();
    void textLineBytesOfAStream();
    void readFirstTextLine_data();
    void readFirstTextLine();
    void writeTextLines();
    void writeFileReplaces_data();
    void writeFileReplaces();
    void writeReusesOtherSpelling();
    void deleteAllSpellings();
    void failureNamesFileAndReason();
};

void TestFileApi::FileExists_data()
{
    QTest::addColumn<QString>("entry"); // "dir:NAME", "link:NAME=TARGET" or a file name
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("exists");

    QTest::newRow("same spelling") << "NORV.EXE"
                                   << "NORV.EXE" << true;
    QTest::newRow("other spelling") << "norv.inc"
                                    << "NORV.INC" << true;
    QTest::newRow("mixed spelling") << "Script.Log"
                                    << "SCRIPT.LOG" << true;
    QTest::newRow("absent") << "NORV.INC"
                            << "NORV.EXE" << false;
    QTest::newRow("prefix only") << "NORV.EXE.bak"
                                 << "NORV.EXE" << false;
    QTest::newRow("directory") << "dir:NORV.EXE"
                               << "NORV.EXE" << false;
    QTest::newRow("hidden") << ".NORV.EXE"
                            << ".NORV.EXE" << false;
    QTest::newRow("link to a file") << "link:NORV.EXE=real"
                                    << "NORV.EXE" << true;
    QTest::newRow("link to a directory") << "link:NORV.EXE=sub"
                                         << "NORV.EXE" << false;
    QTest::newRow("dangling link") << "link:NORV.EXE=gone"
                                   << "NORV.EXE" << false;
}

void TestFileApi::FileExists()
{
    QFETCH(QString, entry);
    QFETCH(QString, asked);
    QFETCH(bool, exists);

    WorkDir dir;
    QVERIFY(createEntry(entry));
    QCOMPARE(::FileExists(asked), exists);
}

void TestFileApi::sharedListing_data()
{
    FileExists_data();
}

// One listing for many lookups answers as a listing for each would.
void TestFileApi::sharedListing()
{
    QFETCH(QString, entry);
    QFETCH(QString, asked);
    QFETCH(bool, exists);

    WorkDir dir;
    QVERIFY(createEntry(entry));
    fileapi::SharedListing listing;
    QCOMPARE(::FileExists(asked), exists);
    QCOMPARE(::FileExists(asked.toLower()), exists);
    QCOMPARE(::FileExists(asked), exists);
}

void TestFileApi::sharedListingFollowsOwnChanges()
{
    WorkDir dir;
    QVERIFY(QFile::link("target.bin", "out.bin"));
    QVERIFY(writeBytes("Script.Log", "old"));
    fileapi::SharedListing listing;

    QVERIFY(!::FileExists("COMPILE.BAT"));
    fileapi::writeFile("COMPILE.BAT", "x");
    QCOMPARE(fileapi::findFile("compile.bat"), std::optional<std::string>("COMPILE.BAT"));
    fileapi::writeFile("compile.bat", "y");
    QCOMPARE(entries(), (QStringList { "COMPILE.BAT", "Script.Log", "out.bin" }));
    QVERIFY(fileapi::deleteFile("Compile.Bat"));
    QVERIFY(!::FileExists("COMPILE.BAT"));
    QVERIFY(!fileapi::deleteFile("COMPILE.BAT"));

    fileapi::deleteAllSpellings("SCRIPT.LOG");
    QVERIFY(!::FileExists("SCRIPT.LOG"));
    fileapi::writeFile("SCRIPT.LOG", "");
    QCOMPARE(fileapi::findFile("script.log"), std::optional<std::string>("SCRIPT.LOG"));

    // Writing through a dangling link creates its target beside it.
    QVERIFY(!::FileExists("OUT.BIN"));
    fileapi::writeFile("OUT.BIN", "z");
    QVERIFY(::FileExists("OUT.BIN"));
    QCOMPARE(fileapi::findFile("TARGET.BIN"), std::optional<std::string>("target.bin"));
    QCOMPARE(entries(), (QStringList { "SCRIPT.LOG", "out.bin", "target.bin" }));
}

// Another program's changes are seen once the directory is listed again.
void TestFileApi::sharedListingRelists()
{
    WorkDir dir;
    fileapi::SharedListing listing;
    QVERIFY(!::FileExists("SCRIPT.LOG"));
    QVERIFY(writeBytes("script.log", ""));
    QVERIFY(!::FileExists("SCRIPT.LOG"));
    listing.relist();
    QCOMPARE(fileapi::findFile("SCRIPT.LOG"), std::optional<std::string>("script.log"));
    QVERIFY(QFile::remove("script.log"));
    QVERIFY(::FileExists("SCRIPT.LOG"));
    listing.relist();
    QVERIFY(!::FileExists("SCRIPT.LOG"));

    // One made meanwhile shares the listing, and so its changes.
    {
        fileapi::SharedListing inner;
        fileapi::writeFile("Script.Log", "x");
    }
    QCOMPARE(fileapi::findFile("SCRIPT.LOG"), std::optional<std::string>("Script.Log"));
    {
        fileapi::SharedListing inner;
        fileapi::deleteAllSpellings("SCRIPT.LOG");
    }
    QVERIFY(!::FileExists("SCRIPT.LOG"));
}

void TestFileApi::readTextLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList { "a", "b" };
    QTest::newRow("last line unended") << QByteArray("a\r\nb") << QStringList { "a", "b" };
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << QStringList { "a", "b" };
    QTest::newRow("lone LF is a character")
        << QByteArray("a\nb\n") << QStringList { QStringLiteral("a\nb\n") };
    QTest::newRow("LF CR") << QByteArray("a\n\rb") << QStringList { "a\n", "b" };
    QTest::newRow("empty lines") << QByteArray("\r\n\r\n") << QStringList { "", "" };
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\n") << QStringList { "a", "" };
    QTest::newRow("code page") << QByteArray("\x80\x81\xE9\x00z",
        5) << QStringList { QString::fromUtf16(u"\u20AC\u0081\u00E9") + QChar(0) + u'z' };
}

void TestFileApi::readTextLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);

    WorkDir dir;
    QVERIFY(writeBytes("norv.inc", bytes));
    QStringList read;
    for (const std::u16string &line : fileapi::readTextLines("NORV.INC"))
        read << QString::fromStdU16String(line);
    QCOMPARE(read, lines);
}

void TestFileApi::textLineBytes_data()
{
    readTextLines_data();
    QTest::newRow("CR at the end") << QByteArray("a\r\nb\r") << QStringList { "a", "b" };
    QTest::newRow("LF at the end") << QByteArray("a\rb\n") << QStringList { "a", "b\n" };
    QTest::newRow("only lone CRs") << QByteArray("\r\r\r") << QStringList { "", "", "" };
    QTest::newRow("CR LF LF") << QByteArray("a\r\n\nb") << QStringList { "a", "\nb" };
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    QStringList everyLines;
    everyLines << QString::fromStdU16String(codepage::fromAnsi(every.first(13).toStdString()))
               << QString::fromStdU16String(codepage::fromAnsi(every.sliced(14).toStdString()));
    QTest::newRow("every byte value") << every << everyLines;
    // Line ends at every place of a block of sixteen, with and without their LF.
    QByteArray varied;
    QStringList variedLines;
    for (int length = 0; length < 40; ++length) {
        const QByteArray line(length, char('a' + length % 26));
        varied += line + (length % 3 ? "\r\n" : "\r");
        variedLines << QString::fromLatin1(line);
    }
    QTest::newRow("line ends at every offset") << varied << variedLines;
    // As many line ends as bytes, past the counters' fold.
    QTest::newRow("ten thousand lone CRs")
        << QByteArray(10000, '\r') << QStringList(10000, QString(""));
    QByteArray crLfs;
    for (int i = 0; i < 10000; ++i)
        crLfs += "\r\n";
    QTest::newRow("ten thousand CR LFs") << crLfs << QStringList(10000, QString(""));
    QTest::newRow("line ends at every offset, unended")
        << varied + "z" << variedLines + QStringList { "z" };
}

// The bytes staged for a text file are its lines as the line rule reads them, each converted
// back and ended by CR LF, and the count is theirs.
void TestFileApi::textLineBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);

    std::string expected;
    for (const QString &line : lines) {
        codepage::appendAnsi(std::u16string_view(reinterpret_cast<const char16_t *>(line.utf16()),
                                 std::size_t(line.size())),
            expected);
        expected += "\r\n";
    }
    WorkDir dir;
    QVERIFY(writeBytes("norv.inc", bytes));
    std::size_t count = 0;
    const fileapi::ByteBuffer staged = fileapi::readTextLineBytes("NORV.INC", 100, count);
    QCOMPARE(count, std::size_t(lines.size()));
    QCOMPARE(QByteArray(staged.data, qsizetype(staged.size)), QByteArray::fromStdString(expected));
    QVERIFY(staged.capacity >= staged.size + 100);

    // The lines are the ones the line reader gives for the same file.
    QStringList read;
    for (const std::u16string &line : fileapi::readTextLines("norv.inc"))
        read << QString::fromStdU16String(line);
    QCOMPARE(read, lines);
}

// A file whose size is not known in advance (a pipe here) is read to its end all the same.
void TestFileApi::textLineBytesOfAStream()
{
    WorkDir dir;
    QCOMPARE(::mkfifo("norv.inc", 0600), 0);
    QByteArray bytes;
    for (int i = 0; bytes.size() < 300000; ++i)
        bytes += QByteArray::number(i) + (i % 3 ? "\r\n" : "\r");
    bytes += "last";
    std::thread writer([&bytes] {
        QFile fifo("norv.inc");
        if (fifo.open(QIODevice::WriteOnly))
            fifo.write(bytes);
    });
    std::size_t count = 0;
    const fileapi::ByteBuffer staged = fileapi::readTextLineBytes("norv.inc", 10, count);
    writer.join();

    QByteArray expected = bytes;
    expected.replace("\r\n", "\r").replace("\r", "\r\n");
    expected += "\r\n";
    QCOMPARE(count, std::size_t(expected.count("\r\n")));
    QVERIFY(QByteArray(staged.data, qsizetype(staged.size)) == expected);
    QVERIFY(staged.capacity >= staged.size + 10);
}

void TestFileApi::readFirstTextLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");

    QTest::newRow("empty log") << QByteArray() << "";
    QTest::newRow("empty first line") << QByteArray("\r\n5:later") << "";
    QTest::newRow("error") << QByteArray("5:Type mismatch\r\nmore") << "5:Type mismatch";
    QTest::newRow("unended") << QByteArray("1:x") << "1:x";
    QTest::newRow("LF does not end it") << QByteArray("\n1:x\r\n") << "\n1:x";
}

void TestFileApi::readFirstTextLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);

    WorkDir dir;
    QVERIFY(writeBytes("SCRIPT.LOG", bytes));
    QCOMPARE(QString::fromStdU16String(fileapi::readFirstTextLine("script.log")), line);
}

void TestFileApi::writeTextLines()
{
    WorkDir dir;
    QVERIFY(writeBytes("script.bas", "an older and longer content"));
    fileapi::writeTextLines("script.bas", { u"\u20AC\u00E9", u"", u"\u2192 \U0001F600" });
    QCOMPARE(readBytes("script.bas"), QByteArray("\x80\xE9\r\n\r\n? ?\r\n"));
}

void TestFileApi::writeFileReplaces_data()
{
    QTest::addColumn<QByteArray>("before"); // "<missing>": no file yet
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("new file") << QByteArray("<missing>") << QByteArray("new");
    QTest::newRow("longer before")
        << QByteArray("an older and longer content") << QByteArray("new");
    QTest::newRow("shorter before") << QByteArray("ab") << QByteArray("a longer one");
    QTest::newRow("same length") << QByteArray("old") << QByteArray("new");
    QTest::newRow("emptied") << QByteArray("old") << QByteArray();
    QTest::newRow("empty, new") << QByteArray("<missing>") << QByteArray();
}

void TestFileApi::writeFileReplaces()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, bytes);

    WorkDir dir;
    if (before != "<missing>")
        QVERIFY(writeBytes("script.bas", before));
    fileapi::writeFile(
        "script.bas", std::string_view(bytes.constData(), std::size_t(bytes.size())));
    QCOMPARE(entries(), QStringList { "script.bas" });
    QCOMPARE(readBytes("script.bas"), bytes);
}

void TestFileApi::writeReusesOtherSpelling()
{
    WorkDir dir;
    QVERIFY(writeBytes("Script.Bas", "old"));
    fileapi::writeFile("script.bas", "new");
    QCOMPARE(entries(), QStringList { "Script.Bas" });
    QCOMPARE(readBytes("Script.Bas"), QByteArray("new"));

    fileapi::writeFile("COMPILE.BAT", "x");
    QCOMPARE(entries(), (QStringList { "COMPILE.BAT", "Script.Bas" }));
}

void TestFileApi::deleteAllSpellings()
{
    WorkDir dir;
    for (const char *name : { "SCRIPT.LOG", "script.log", "Script.Log", "SCRIPT.LOG.1", "keep" })
        QVERIFY(writeBytes(name, "x"));
    QVERIFY(QDir().mkdir("script.LOG"));
    fileapi::deleteAllSpellings("SCRIPT.LOG");
    QCOMPARE(entries(), (QStringList { "SCRIPT.LOG.1", "keep", "script.LOG" }));
}

void TestFileApi::failureNamesFileAndReason()
{
    WorkDir dir;
    QVERIFY(QFile::link("/dev/full", "script.bas"));
    try {
        fileapi::writeFile("script.bas", "text");
        QFAIL("a full disk was not reported");
    } catch (const fileapi::FileError &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
            "Cannot write \"script.bas\": No space left on device");
    }
    try {
        fileapi::readFile("missing.inc");
        QFAIL("a missing file was read");
    } catch (const fileapi::FileError &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
            "Cannot read \"missing.inc\": No such file or directory");
    }
}

QTEST_GUILESS_MAIN(TestFileApi)
#include "tst_fileapi.moc"

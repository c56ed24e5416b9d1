/*
 * Checks the Windows build of fileapi against real files, directories and links. Qt Test calls
 * each function ending in _data to fill a table, then runs the test of the same name once a row;
 * failureNamesFileAndReason and readBounds have no table and run once. Every test builds its
 * WorkDir before anything else, as the relative names after it mean entries of that directory. It
 * then puts its entries, calls the layer and compares the answer, the error text or what is left
 * on disk.
 */
#include "fileapi.h"

#include "workdir.h"

#include <QTest>

#include <windows.h>

// The Windows file layer: the normal attribute filter (a directory, a hidden or a system entry
// does not count; read-only and archive files do), names in any spelling, and the reasons the
// system gives for a failure.
namespace {

// On Windows wchar_t holds UTF-16, which the W functions take. A caller may use c_str() on the
// result within one call: the temporary lives until the full expression ends.
std::wstring wide(const QString &name)
{
    return name.toStdWString();
}

// Read-only files are made writable again, so that the working directory can be removed.
void makeWritable()
{
    // FILE_ATTRIBUTE_NORMAL replaces the whole set, so hidden and system are cleared along with
    // read-only.
    for (const QString &name : entries())
        SetFileAttributesW(wide(name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

} // namespace

class TestFileApiWin : public QObject
{
    Q_OBJECT

private slots:
    void findFile_data();
    void findFile();
    void readFirstTextLine_data();
    void readFirstTextLine();
    void writeFileReplaces_data();
    void writeFileReplaces();
    void deleteFile_data();
    void deleteFile();
    void deleteAllSpellings_data();
    void deleteAllSpellings();
    void failureNamesFileAndReason();
    void linkReplacedNotWrittenThrough_data();
    void linkReplacedNotWrittenThrough();
    void readBounds();
};

// An entry is written as a name, with "dir:" before it for a directory and "+" and attribute
// letters after it: "norv.exe+hs" is a hidden system file. Where a file is found, the answer is
// the spelling on disk, not the one asked for.
void TestFileApiWin::findFile_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("spelling"); // findFile's answer; empty: none

    QTest::newRow("same spelling") << "NORV.EXE"
                                   << "NORV.EXE"
                                   << "NORV.EXE";
    QTest::newRow("other spelling") << "norv.inc"
                                    << "NORV.INC"
                                    << "norv.inc";
    QTest::newRow("mixed spelling") << "Script.Log"
                                    << "SCRIPT.LOG"
                                    << "Script.Log";
    QTest::newRow("absent") << "NORV.INC"
                            << "NORV.EXE"
                            << "";
    // The whole name has to match: NORV.EXE is only the beginning of this one.
    QTest::newRow("prefix only") << "NORV.EXE.bak"
                                 << "NORV.EXE"
                                 << "";
    QTest::newRow("directory") << "dir:NORV.EXE"
                               << "NORV.EXE"
                               << "";
    QTest::newRow("hidden") << "NORV.EXE+h"
                            << "NORV.EXE"
                            << "";
    QTest::newRow("system") << "NORV.EXE+s"
                            << "NORV.EXE"
                            << "";
    QTest::newRow("hidden and system") << "norv.exe+hs"
                                       << "NORV.EXE"
                                       << "";
    QTest::newRow("read-only") << "NORV.EXE+r"
                               << "NORV.EXE"
                               << "NORV.EXE";
    QTest::newRow("archive") << "NORV.EXE+a"
                             << "NORV.EXE"
                             << "NORV.EXE";
    // The accented letters are the same on both sides and only ASCII letters differ in case (T and
    // t, INC and inc), so this is a match. In the next row U+00C9 meets U+00E9, and it is none.
    QTest::newRow("beyond ASCII") << QString::fromUtf16(u"\u00C9T\u00C9.INC")
                                  << QString::fromUtf16(u"\u00C9t\u00C9.inc")
                                  << QString::fromUtf16(u"\u00C9T\u00C9.INC");
    // Only A-Z and a-z are one letter in two cases, as the POSIX build compares them.
    QTest::newRow("beyond ASCII, in another case")
        << QString::fromUtf16(u"\u00C9T\u00C9.INC") << QString::fromUtf16(u"\u00E9T\u00E9.INC")
        << "";
}

void TestFileApiWin::findFile()
{
    QFETCH(QString, entry);
    QFETCH(QString, asked);
    QFETCH(QString, spelling);

    WorkDir dir;
    QVERIFY(createWithAttributes(entry));
    const std::optional<std::string> found = fileapi::findFile(asked.toStdString());
    // No answer becomes a null QString, which Qt compares equal to the empty text the table has
    // for "none".
    QCOMPARE(found ? QString::fromStdString(*found) : QString(), spelling);
    makeWritable();
}

void TestFileApiWin::readFirstTextLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("line");

    QTest::newRow("empty log") << QByteArray() << "";
    QTest::newRow("empty first line") << QByteArray("\r\n5:later") << "";
    QTest::newRow("error") << QByteArray("5:Type mismatch\r\nmore") << "5:Type mismatch";
    // Only CR LF ends a line here, so a lone LF stays in the text as a character.
    QTest::newRow("LF does not end it") << QByteArray("\n1:x\r\n") << "\n1:x";
    // Each byte becomes one character as in Windows-1252: 0x80 gives U+20AC, 0xE9 gives U+00E9,
    // and 0x81, which has no character there, gives U+0081. With no CR LF in the file, the line
    // ends where the file does.
    QTest::newRow("code page") << QByteArray("1:\x80\xE9\x81")
                               << QString::fromUtf16(u"1:\u20AC\u00E9\u0081");
}

void TestFileApiWin::readFirstTextLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);

    WorkDir dir;
    QVERIFY(writeBytes("SCRIPT.LOG", bytes));
    // The file is put as SCRIPT.LOG and asked for as script.log, so every row also crosses a
    // difference in case.
    const std::u16string read
        = fileapi::readFirstTextLine("script.log", fileapi::Listing("script.log"));
    QCOMPARE(QString::fromStdU16String(read), line);
}

void TestFileApiWin::writeFileReplaces_data()
{
    QTest::addColumn<QString>("before"); // an entry as createEntry takes it; empty: none
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("spelling"); // the name the file has afterwards

    QTest::newRow("new file") << "" << QByteArray("new") << "script.bas";
    // 3 bytes replace 27: a write that did not cut the file would leave the old tail behind.
    QTest::newRow("longer before")
        << "script.bas=an older and longer content" << QByteArray("new") << "script.bas";
    QTest::newRow("shorter before")
        << "script.bas=ab" << QByteArray("a longer one") << "script.bas";
    QTest::newRow("emptied") << "script.bas=old" << QByteArray() << "script.bas";
    QTest::newRow("other spelling kept") << "Script.Bas=old" << QByteArray("new") << "Script.Bas";
    // findFile does not count a hidden entry, yet a write has to replace it, and under the
    // spelling it already had.
    QTest::newRow("hidden before") << "SCRIPT.BAS=older+h" << QByteArray("new") << "SCRIPT.BAS";
}

void TestFileApiWin::writeFileReplaces()
{
    QFETCH(QString, before);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, spelling);

    WorkDir dir;
    if (!before.isEmpty())
        QVERIFY(createWithAttributes(before));
    fileapi::writeFile(
        "script.bas", std::string_view(bytes.constData(), std::size_t(bytes.size())));
    // The whole listing is compared, so a second spelling or a helper file left beside the result
    // fails the row too.
    QCOMPARE(entries(), QStringList { spelling });
    QCOMPARE(readBytes(spelling), bytes);
}

void TestFileApiWin::deleteFile_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("a file") << "COMPILE.BAT" << true;
    QTest::newRow("other spelling") << "compile.bat" << true;
    QTest::newRow("none") << "" << false;
    QTest::newRow("hidden: not the batch file") << "COMPILE.BAT+h" << false;
    QTest::newRow("a directory") << "dir:COMPILE.BAT" << false;
}

void TestFileApiWin::deleteFile()
{
    QFETCH(QString, entry);
    QFETCH(bool, deleted);

    WorkDir dir;
    if (!entry.isEmpty())
        QVERIFY(createWithAttributes(entry));
    QCOMPARE(fileapi::deleteFile("COMPILE.BAT"), deleted);
    // The directory ends up empty when the file was deleted or when there was none to begin with.
    // In the hidden and the directory row neither holds, so the entry must still be listed.
    QCOMPARE(entries().isEmpty(), deleted || entry.isEmpty());
}

// Unlike deleteFile, this removes hidden and system files too. SCRIPT.LOG.1 and keep are
// neighbours that must survive. The expected names stand in the order entries() gives, capitals
// before small letters: S, k, s.
void TestFileApiWin::deleteAllSpellings_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("a file") << "SCRIPT.LOG" << QStringList { "SCRIPT.LOG.1", "keep" };
    QTest::newRow("other spelling") << "Script.Log" << QStringList { "SCRIPT.LOG.1", "keep" };
    // The compiler could not write its own file over a hidden or system one.
    QTest::newRow("hidden and system") << "script.log+hs" << QStringList { "SCRIPT.LOG.1", "keep" };
    QTest::newRow("a directory stays")
        << "dir:script.log" << QStringList { "SCRIPT.LOG.1", "keep", "script.log" };
}

void TestFileApiWin::deleteAllSpellings()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, left);

    WorkDir dir;
    QVERIFY(createWithAttributes(entry));
    QVERIFY(writeBytes("SCRIPT.LOG.1", "x"));
    QVERIFY(writeBytes("keep", "x"));
    fileapi::deleteAllSpellings("SCRIPT.LOG", fileapi::Listing());
    QCOMPARE(entries(), left);
}

void TestFileApiWin::failureNamesFileAndReason()
{
    WorkDir dir;
    // The reasons are the system's own words, which differ between Windows versions and Wine.
    try {
        fileapi::readFile("missing.inc");
        QFAIL("a missing file was read");
    } catch (const fileapi::FileError &error) {
        const QString what = QString::fromUtf8(error.what());
        // The fixed part is 27 characters long, here and in the write message below, so a longer
        // text has at least one character of reason after it.
        QVERIFY2(
            what.startsWith("Cannot read \"missing.inc\": ") && what.size() > 27, qPrintable(what));
        QVERIFY2(!what.contains("system error"), qPrintable(what));
    }
    // A directory of that name can't be written as a file, so the failure does not depend on the
    // rights of the user running the test.
    QVERIFY(QDir().mkdir("script.bas"));
    try {
        fileapi::writeFile("script.bas", "text");
        QFAIL("a directory was written");
    } catch (const fileapi::FileError &error) {
        const QString what = QString::fromUtf8(error.what());
        QVERIFY2(
            what.startsWith("Cannot write \"script.bas\": ") && what.size() > 27, qPrintable(what));
    }
}

void TestFileApiWin::linkReplacedNotWrittenThrough_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("symbolic link") << "symbolic link";
    QTest::newRow("hard link") << "hard link";
}

// A link in the working directory never makes the tool write elsewhere: the entry is replaced
// by a file of its own, and what it led to keeps its bytes.
void TestFileApiWin::linkReplacedNotWrittenThrough()
{
    QFETCH(QString, kind);

    WorkDir dir;
    QVERIFY(QDir().mkdir("outside"));
    QVERIFY(writeBytes("outside/victim", "the victim's own bytes"));
    // Both calls take the new name first and the existing file second. The symbolic link keeps its
    // target as relative text, resolved from the link's own directory. The two attribute checks
    // after it belong together: INVALID_FILE_ATTRIBUTES has every bit set, so a missing entry
    // would pass the reparse point test alone. A skip ends only the symbolic link row; the hard
    // link row still runs.
    if (kind == "hard link") {
        QVERIFY(CreateHardLinkW(L"script.bas", L"outside\\victim", nullptr));
    } else if (!CreateSymbolicLinkW(
                   L"script.bas", L"outside\\victim", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
        || GetFileAttributesW(L"script.bas") == INVALID_FILE_ATTRIBUTES
        || (GetFileAttributesW(L"script.bas") & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        QSKIP("this system makes no symbolic links here (Wine says it made one and makes none; "
              "Windows without the right to)");
    }
    QVERIFY(fileapi::findFile("SCRIPT.BAS")); // a link to a file counts as the file
    fileapi::writeFile("script.bas", "text");
    // This alone proves little, since text written through the link would read back the same. The
    // victim's bytes decide it, and for a hard link they are the only sign, as it has no reparse
    // point.
    QCOMPARE(readBytes("script.bas"), QByteArray("text"));
    QCOMPARE(readBytes("outside/victim"), QByteArray("the victim's own bytes"));
    // GetFileAttributesW describes a link itself, not its target, so a link still in place would
    // show the bit.
    QCOMPARE(GetFileAttributesW(L"script.bas") & FILE_ATTRIBUTE_REPARSE_POINT, DWORD(0));
}

// A whole file is read up to 64 MiB, a first line up to 64 KiB: a huge file in the working
// directory must not fill the tool's memory.
void TestFileApiWin::readBounds()
{
    WorkDir dir;
    {
        // resize sets the length without the test having to write or hold the bytes. The block
        // closes the file before it is read.
        QFile big("norv.inc");
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(qint64(fileapi::kReadLimit) + 1));
    }
    try {
        fileapi::readFile("NORV.INC");
        QFAIL("a file past the bound was read");
    } catch (const fileapi::FileError &error) {
        // The message has the name as asked for, not norv.inc as on disk.
        QCOMPARE(QString::fromUtf8(error.what()), "Cannot read \"NORV.INC\": Larger than 64 MiB");
    }
    {
        QFile big("norv.inc");
        // One byte less, exactly the bound, must still be read: the limit is inclusive. QFile
        // resizes by name here, with no open needed.
        QVERIFY(big.resize(qint64(fileapi::kReadLimit)));
    }
    QCOMPARE(fileapi::readFile("NORV.INC").size(), fileapi::kReadLimit);

    // Past its bound a line is cut, not refused as a whole file is: of twice kLineLimit characters
    // the first kLineLimit come back and nothing is thrown.
    QVERIFY(writeBytes("SCRIPT.LOG", QByteArray(int(fileapi::kLineLimit) * 2, 'x') + "\r\n"));
    const std::u16string line = fileapi::readFirstTextLine("SCRIPT.LOG", fileapi::Listing());
    QCOMPARE(line.size(), fileapi::kLineLimit);
}

// Runs the tests without a GUI application. The moc output is included below because the Q_OBJECT
// class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestFileApiWin)
#include "tst_fileapi_win.moc"

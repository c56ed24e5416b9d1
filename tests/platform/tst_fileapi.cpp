// The file layer of the working directory: names in any spelling, only normal entries (on
// POSIX no directory, dot name or dangling link; on Windows no directory, hidden or system
// entry, while read-only and archive files count), entries replaced and never written through,
// reads bounded, and failures that name the file and the system's reason.
#include "fileapi.h"

#include "workdir.h"

#include <QTemporaryDir>
#include <QTest>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// An entry as create() makes it, on Windows with createWithAttributes' "+h", "+s", "+r", "+a".
bool createPlain(const QString &entry)
{
#if defined(_WIN32)
    return createWithAttributes(entry);
#else
    return create(entry);
#endif
}

// As createPlain, beside a file "real" and a directory "sub".
bool createEntry(const QString &entry)
{
    return writeBytes("real", "x") && QDir().mkdir("sub") && createPlain(entry);
}

// Read-only files are made writable again, so that the working directory can be removed.
void makeWritable()
{
#if defined(_WIN32)
    for (const QString &name : entries())
        SetFileAttributesW(name.toStdWString().c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

// Whether `what` names the file as `start` does and gives the reason. On Windows the reasons
// are the system's own words, which differ between Windows versions and Wine: there one must
// be given, and not a bare error number.
bool namesFileAndReason(const QString &what, const QString &start, const QString &posixReason)
{
#if defined(_WIN32)
    Q_UNUSED(posixReason);
    return what.startsWith(start) && what.size() > start.size() && !what.contains("system error");
#else
    return what == start + posixReason;
#endif
}

// An entry "script.bas" of the kind a row names, leading to "victim" in `outside` where it
// leads anywhere; false when it could not be made, "skip" when this system makes none.
QString createSpecial(const QString &kind, const QString &outside)
{
    const QString victim = outside + "/victim";
    if (kind != "dangling link" && kind != "link to a directory" && kind != "FIFO"
        && !writeBytes(victim, "the victim's own bytes"))
        return "failed";
#if defined(_WIN32)
    const std::wstring target = QDir::toNativeSeparators(victim).toStdWString();
    if (kind == "hard link")
        return CreateHardLinkW(L"script.bas", target.c_str(), nullptr) ? "" : "failed";
    // Wine says it made one and makes none; Windows without the right to makes none.
    if (!CreateSymbolicLinkW(
            L"script.bas", target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
        || GetFileAttributesW(L"script.bas") == INVALID_FILE_ATTRIBUTES
        || (GetFileAttributesW(L"script.bas") & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return "skip";
    return "";
#else
    bool made = false;
    if (kind == "hard link")
        made = ::link(victim.toUtf8(), "script.bas") == 0;
    else if (kind == "link to a file" || kind == "dangling link")
        made = QFile::link(victim, "script.bas");
    else if (kind == "link to a directory")
        made = QDir(outside).mkdir("victim") && QFile::link(victim, "script.bas");
    else if (kind == "FIFO")
        made = ::mkfifo("script.bas", 0600) == 0;
    return made ? "" : "failed";
#endif
}

// Whether the entry is a file of the working directory's own: no link, no second name.
bool isPlainFile(const char *name)
{
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
#else
    struct stat st
    {
    };
    return ::lstat(name, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
#endif
}

QString readFailure(const char *name)
{
    try {
        fileapi::readFile(name);
    } catch (const fileapi::FileError &error) {
        return QString::fromUtf8(error.what());
    }
    return "read";
}

#if !defined(_WIN32)
struct Fd
{
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QString firstLineFailure(const char *name)
{
    try {
        fileapi::readFirstTextLine(name, fileapi::Listing());
    } catch (const fileapi::FileError &error) {
        return QString::fromUtf8(error.what());
    }
    return "read";
}
#endif

} // namespace

class TestFileApi : public QObject
{
    Q_OBJECT

private slots:
    void findFile_data();
    void findFile();
    void readFirstTextLine_data();
    void readFirstTextLine();
    void writeTextLines();
    void writeFileReplaces_data();
    void writeFileReplaces();
    void writeReusesOtherSpelling();
    void deleteFile_data();
    void deleteFile();
    void deleteAllSpellings_data();
    void deleteAllSpellings();
    void writeReplacesLinksAndSpecialFiles_data();
    void writeReplacesLinksAndSpecialFiles();
    void readsUpToTheBound();
    void readsIntoTheCallersMemory_data();
    void readsIntoTheCallersMemory();
    void readsTheFirstLineUpToItsBound_data();
    void readsTheFirstLineUpToItsBound();
    void failureNamesFileAndReason();
#if !defined(_WIN32)
    void readsOnlyRegularFiles_data();
    void readsOnlyRegularFiles();
    void readsThroughALink();
#endif
};

void TestFileApi::findFile_data()
{
    QTest::addColumn<QString>("entry"); // as createEntry makes it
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
    QTest::newRow("prefix only") << "NORV.EXE.bak"
                                 << "NORV.EXE"
                                 << "";
    QTest::newRow("directory") << "dir:NORV.EXE"
                               << "NORV.EXE"
                               << "";
    QTest::newRow("beyond ASCII") << QString::fromUtf16(u"\u00C9T\u00C9.INC")
                                  << QString::fromUtf16(u"\u00C9t\u00C9.inc")
                                  << QString::fromUtf16(u"\u00C9T\u00C9.INC");
    // Only A-Z and a-z are one letter in two cases, on either system.
    QTest::newRow("beyond ASCII, in another case")
        << QString::fromUtf16(u"\u00C9T\u00C9.INC") << QString::fromUtf16(u"\u00E9T\u00E9.INC")
        << "";
#if defined(_WIN32)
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
#else
    QTest::newRow("hidden") << ".NORV.EXE"
                            << ".NORV.EXE"
                            << "";
    QTest::newRow("link to a file") << "link:NORV.EXE=real"
                                    << "NORV.EXE"
                                    << "NORV.EXE";
    QTest::newRow("link to a directory") << "link:NORV.EXE=sub"
                                         << "NORV.EXE"
                                         << "";
    QTest::newRow("dangling link") << "link:NORV.EXE=gone"
                                   << "NORV.EXE"
                                   << "";
#endif
}

void TestFileApi::findFile()
{
    QFETCH(QString, entry);
    QFETCH(QString, asked);
    QFETCH(QString, spelling);

    WorkDir dir;
    QVERIFY(createEntry(entry));
    const std::optional<std::string> found = fileapi::findFile(asked.toStdString());
    makeWritable();
    QCOMPARE(found ? QString::fromStdString(*found) : QString(), spelling);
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
    QTest::newRow("lone CR ends it") << QByteArray("1:x\r2:y\r\n") << "1:x";
    QTest::newRow("code page") << QByteArray("\x80\x81\xE9\x00z\r\n", 7)
                               << QString::fromUtf16(u"\u20AC\u0081\u00E9") + QChar(0) + u'z';
    QTest::newRow("code page, unended")
        << QByteArray("1:\x80\xE9\x81") << QString::fromUtf16(u"1:\u20AC\u00E9\u0081");
}

// Read in another spelling, from a listing of every entry and from one of the name's alone.
void TestFileApi::readFirstTextLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);

    WorkDir dir;
    QVERIFY(writeBytes("SCRIPT.LOG", bytes));
    QCOMPARE(
        QString::fromStdU16String(fileapi::readFirstTextLine("script.log", fileapi::Listing())),
        line);
    QCOMPARE(QString::fromStdU16String(
                 fileapi::readFirstTextLine("script.log", fileapi::Listing("script.log"))),
        line);
}

void TestFileApi::writeTextLines()
{
    WorkDir dir;
    QVERIFY(writeBytes("script.bas", "an older and longer content"));
    fileapi::writeTextLines(
        "script.bas", { u"\u20AC\u00E9", u"", u"\u2192 \U0001F600" }, fileapi::Listing());
    // Each line gets its CR LF, the empty one and the last one too. The arrow and the emoji have
    // no byte and give one '?' each. These 11 bytes replace 27, so a rest of the older content
    // would show.
    QCOMPARE(readBytes("script.bas"), QByteArray("\x80\xE9\r\n\r\n? ?\r\n"));
}

void TestFileApi::writeFileReplaces_data()
{
    QTest::addColumn<QString>("before"); // an entry as createPlain makes it; empty: none
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("spelling"); // the name the file has afterwards

    QTest::newRow("new file") << "" << QByteArray("new") << "script.bas";
    QTest::newRow("longer before")
        << "script.bas=an older and longer content" << QByteArray("new") << "script.bas";
    QTest::newRow("shorter before")
        << "script.bas=ab" << QByteArray("a longer one") << "script.bas";
    QTest::newRow("same length") << "script.bas=old" << QByteArray("new") << "script.bas";
    QTest::newRow("emptied") << "script.bas=old" << QByteArray() << "script.bas";
    QTest::newRow("empty, new") << "" << QByteArray() << "script.bas";
#if defined(_WIN32)
    QTest::newRow("hidden before") << "SCRIPT.BAS=older+h" << QByteArray("new") << "SCRIPT.BAS";
#endif
}

void TestFileApi::writeFileReplaces()
{
    QFETCH(QString, before);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, spelling);

    WorkDir dir;
    if (!before.isEmpty())
        QVERIFY(createPlain(before));
    fileapi::writeFile(
        "script.bas", std::string_view(bytes.constData(), std::size_t(bytes.size())));
    QCOMPARE(entries(), QStringList { spelling });
    QCOMPARE(readBytes(spelling), bytes);
}

void TestFileApi::writeReusesOtherSpelling()
{
    WorkDir dir;
    QVERIFY(writeBytes("Script.Bas", "old"));
    // The existing entry is replaced under the spelling it has; a second file beside it, differing
    // only in case, would make later lookups ambiguous.
    fileapi::writeFile("script.bas", "new");
    QCOMPARE(entries(), QStringList { "Script.Bas" });
    QCOMPARE(readBytes("Script.Bas"), QByteArray("new"));

    // Nothing matches this name, so the file is created as spelled here.
    fileapi::writeFile("COMPILE.BAT", "x");
    // The outer parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    QCOMPARE(entries(), (QStringList { "COMPILE.BAT", "Script.Bas" }));
}

void TestFileApi::deleteFile_data()
{
    QTest::addColumn<QString>("entry"); // as createPlain makes it; empty: none
    QTest::addColumn<bool>("deleted");

    QTest::newRow("a file") << "COMPILE.BAT" << true;
    QTest::newRow("other spelling") << "compile.bat" << true;
    QTest::newRow("none") << "" << false;
    QTest::newRow("a directory") << "dir:COMPILE.BAT" << false;
#if defined(_WIN32)
    QTest::newRow("hidden: not the batch file") << "COMPILE.BAT+h" << false;
#endif
}

void TestFileApi::deleteFile()
{
    QFETCH(QString, entry);
    QFETCH(bool, deleted);

    WorkDir dir;
    if (!entry.isEmpty())
        QVERIFY(createPlain(entry));
    QCOMPARE(fileapi::deleteFile("COMPILE.BAT"), deleted);
    QCOMPARE(entries().isEmpty(), deleted || entry.isEmpty());
}

void TestFileApi::deleteAllSpellings_data()
{
    QTest::addColumn<QStringList>("made"); // entries as createPlain makes them
    QTest::addColumn<QStringList>("left");

    const QStringList others { "SCRIPT.LOG.1", "keep" };
    QTest::newRow("a file") << QStringList { "SCRIPT.LOG" } << others;
    QTest::newRow("other spelling") << QStringList { "Script.Log" } << others;
    QTest::newRow("a directory stays")
        << QStringList { "dir:script.log" } << others + QStringList { "script.log" };
#if defined(_WIN32)
    // The compiler could not write its own file over a hidden or system one.
    QTest::newRow("hidden and system") << QStringList { "script.log+hs" } << others;
#else
    QTest::newRow("every spelling, a directory stays") << QStringList { "SCRIPT.LOG", "script.log",
        "Script.Log", "dir:script.LOG" } << others + QStringList { "script.LOG" };
#endif
}

void TestFileApi::deleteAllSpellings()
{
    QFETCH(QStringList, made);
    QFETCH(QStringList, left);

    WorkDir dir;
    for (const QString &entry : made)
        QVERIFY(createPlain(entry));
    QVERIFY(writeBytes("SCRIPT.LOG.1", "x"));
    QVERIFY(writeBytes("keep", "x"));
    fileapi::deleteAllSpellings("SCRIPT.LOG", fileapi::Listing());
    QCOMPARE(entries(), left);
}

void TestFileApi::writeReplacesLinksAndSpecialFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("victimAfter"); // "<missing>": nothing may appear there

    QTest::newRow("link to a file") << "link to a file" << QByteArray("the victim's own bytes");
    QTest::newRow("hard link") << "hard link" << QByteArray("the victim's own bytes");
#if !defined(_WIN32)
    QTest::newRow("dangling link") << "dangling link" << QByteArray("<missing>");
    QTest::newRow("link to a directory") << "link to a directory" << QByteArray("<directory>");
    QTest::newRow("FIFO") << "FIFO" << QByteArray("<missing>");
#endif
}

// The entry becomes a file of the working directory's own with the bytes; what it led to is
// never written, nor created.
void TestFileApi::writeReplacesLinksAndSpecialFiles()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, victimAfter);

    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    WorkDir dir;
    const QString made = createSpecial(kind, outside.path());
    if (made == "skip")
        QSKIP("this system makes no symbolic links here (Wine says it made one and makes none; "
              "Windows without the right to)");
    QCOMPARE(made, QString());
    if (victimAfter != "<missing>" && victimAfter != "<directory>")
        QVERIFY(fileapi::findFile("SCRIPT.BAS")); // a link to a file counts as the file
    fileapi::writeFile("SCRIPT.BAS", "new");

    QCOMPARE(entries(), QStringList { "script.bas" });
    QVERIFY(isPlainFile("script.bas"));
    QCOMPARE(readBytes("script.bas"), QByteArray("new"));
    const QString victim = outside.filePath("victim");
    if (victimAfter == "<directory>")
        QVERIFY(QDir(victim).isEmpty());
    else
        QCOMPARE(readBytes(victim), victimAfter);
}

// A whole file is read up to 64 MiB: a huge file in the working directory must not fill the
// tool's memory.
void TestFileApi::readsUpToTheBound()
{
    WorkDir dir;
    QCOMPARE(fileapi::kReadLimit, std::size_t(64) << 20);
    QVERIFY(writeBytes("norv.inc", ""));
    QVERIFY(QFile("norv.inc").resize(qint64(fileapi::kReadLimit)));
    QCOMPARE(fileapi::readFile("NORV.INC").size(), fileapi::kReadLimit);
    QVERIFY(QFile("norv.inc").resize(qint64(fileapi::kReadLimit) + 1));
    QCOMPARE(readFailure("NORV.INC"), "Cannot read \"NORV.INC\": Larger than 64 MiB");
}

void TestFileApi::readsIntoTheCallersMemory_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("code page bytes and a NUL") << QByteArray("a\x80\0\xff\r\n", 6);
    QTest::newRow("a megabyte") << QByteArray(1 << 20, 'x');
}

// The caller's memory is asked for once, for the file's size and a byte to see its end; what
// it held beyond the bytes read is left as it was.
void TestFileApi::readsIntoTheCallersMemory()
{
    QFETCH(QByteArray, bytes);
    WorkDir dir;
    QVERIFY(writeBytes("SCRIPT.BIN", bytes));
    QList<std::size_t> asked;
    QByteArray into;
    const std::size_t size
        = fileapi::readFile("script.bin", fileapi::Listing(), [&](std::size_t room) {
              asked << room;
              into = QByteArray(qsizetype(room), '#');
              return into.data();
          });
    QCOMPARE(asked, QList<std::size_t> { std::size_t(bytes.size()) + 1 });
    QCOMPARE(size, std::size_t(bytes.size()));
    QCOMPARE(into, bytes + '#');
}

void TestFileApi::readsTheFirstLineUpToItsBound_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("size"); // the file's size, past its bytes; 0: as written
    QTest::addColumn<QString>("start"); // the line's first characters

    QTest::newRow("twice the bound, then a line end")
        << QByteArray(int(fileapi::kLineLimit) * 2, 'x') + "\r\n"
        << qint64(0) << "xxxx";
#if !defined(_WIN32)
    QTest::newRow("64 GiB without a line end, sparse")
        << QByteArray("7:x") << (qint64(64) << 30) << QString("7:x") + QChar(0);
#endif
}

// Of a log without a line end within the bound only the bound is read, however large the file.
void TestFileApi::readsTheFirstLineUpToItsBound()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, size);
    QFETCH(QString, start);

    WorkDir dir;
    QVERIFY(writeBytes("SCRIPT.LOG", bytes));
    if (size > 0)
        QVERIFY(QFile("SCRIPT.LOG").resize(size));
    const std::u16string line = fileapi::readFirstTextLine("SCRIPT.LOG", fileapi::Listing());
    QCOMPARE(fileapi::kLineLimit, std::size_t(64) << 10);
    QCOMPARE(line.size(), fileapi::kLineLimit);
    QCOMPARE(QString::fromStdU16String(line.substr(0, 4)), start);
}

void TestFileApi::failureNamesFileAndReason()
{
    WorkDir dir;
    QVERIFY(QDir().mkdir("Script.Bas"));
    try {
        fileapi::writeFile("script.bas", "text");
        QFAIL("a write into a directory was not reported");
    } catch (const fileapi::FileError &error) {
        const QString what = QString::fromUtf8(error.what());
        QVERIFY2(namesFileAndReason(what, "Cannot write \"script.bas\": ", "Is a directory"),
            qPrintable(what));
    }
    QVERIFY(QDir("Script.Bas").isEmpty());
    try {
        fileapi::readFile("missing.inc");
        QFAIL("a missing file was read");
    } catch (const fileapi::FileError &error) {
        const QString what = QString::fromUtf8(error.what());
        QVERIFY2(
            namesFileAndReason(what, "Cannot read \"missing.inc\": ", "No such file or directory"),
            qPrintable(what));
    }
}

#if !defined(_WIN32)

void TestFileApi::readsOnlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO without a writer") << "FIFO";
    QTest::newRow("FIFO held open by a writer") << "FIFO with a writer";
    QTest::newRow("link to /dev/zero") << "link to /dev/zero";
    QTest::newRow("link to /dev/null") << "link to /dev/null";
}

// Neither a wait for a writer nor an endless stream: the read is refused at once.
void TestFileApi::readsOnlyRegularFiles()
{
    QFETCH(QString, kind);

    WorkDir dir;
    // Declared outside the branch so that the writer stays open during both reads below.
    Fd writer { -1 };
    if (kind.startsWith("FIFO")) {
        QCOMPARE(::mkfifo("SCRIPT.LOG", 0600), 0);
        if (kind == "FIFO with a writer") {
            // Opening a FIFO for writing alone would wait for a reader; on Linux O_RDWR returns at
            // once. With this writer present but silent, a plain read would wait for bytes that
            // never come.
            writer.fd = ::open("SCRIPT.LOG", O_RDWR | O_CLOEXEC);
            QVERIFY(writer.fd >= 0);
        }
    } else {
        // Drops the eight characters of "link to " and leaves the path of the device.
        QVERIFY(QFile::link(kind.mid(8), "SCRIPT.LOG"));
    }
    // The message carries the name as it was asked for, not the stored spelling.
    const QString refused = "Cannot read \"script.log\": Not a regular file";
    QCOMPARE(readFailure("script.log"), refused);
    QCOMPARE(firstLineFailure("script.log"), refused);
}

// Operators share one include file through a link.
void TestFileApi::readsThroughALink()
{
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    QVERIFY(writeBytes(outside.filePath("shared.inc"), "CONST A = 1\r\n"));
    WorkDir dir;
    QVERIFY(QFile::link(outside.filePath("shared.inc"), "NORV.INC"));
    QCOMPARE(fileapi::readFile("norv.inc"), std::string("CONST A = 1\r\n"));
    QCOMPARE(
        fileapi::readFirstTextLine("NORV.INC", fileapi::Listing()), std::u16string(u"CONST A = 1"));
}

#endif

QTEST_GUILESS_MAIN(TestFileApi)
#include "tst_fileapi.moc"

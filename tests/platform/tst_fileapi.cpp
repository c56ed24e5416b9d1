#include "fileapi.h"

#include "workdir.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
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

// An entry "script.bas" of the kind a row names, leading into `outside` where it leads
// anywhere: "link to a file", "dangling link", "link to a directory", "hard link", "FIFO" or
// "socket".
bool createSpecial(const QString &kind, const QString &outside)
{
    const QString victim = outside + "/victim";
    if (kind == "link to a file" || kind == "hard link") {
        if (!writeBytes(victim, "the victim's own bytes"))
            return false;
        return kind == "hard link" ? ::link(victim.toUtf8(), "script.bas") == 0
                                   : QFile::link(victim, "script.bas");
    }
    if (kind == "dangling link")
        return QFile::link(victim, "script.bas");
    if (kind == "link to a directory")
        return QDir(outside).mkdir("victim") && QFile::link(victim, "script.bas");
    if (kind == "FIFO")
        return ::mkfifo("script.bas", 0600) == 0;
    return false;
}

struct Fd
{
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

QString readFailure(const char *name)
{
    try {
        fileapi::readFile(name);
    } catch (const fileapi::FileError &error) {
        return QString::fromUtf8(error.what());
    }
    return "read";
}

QString firstLineFailure(const char *name)
{
    try {
        fileapi::readFirstTextLine(name, fileapi::Listing());
    } catch (const fileapi::FileError &error) {
        return QString::fromUtf8(error.what());
    }
    return "read";
}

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
    void deleteAllSpellings();
    void writeReplacesLinksAndSpecialFiles_data();
    void writeReplacesLinksAndSpecialFiles();
    void readsOnlyRegularFiles_data();
    void readsOnlyRegularFiles();
    void readsThroughALink();
    void readsUpToTheBound();
    void readsTheFirstLineUpToItsBound();
    void failureNamesFileAndReason();
};

void TestFileApi::findFile_data()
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

void TestFileApi::findFile()
{
    QFETCH(QString, entry);
    QFETCH(QString, asked);
    QFETCH(bool, exists);

    WorkDir dir;
    QVERIFY(createEntry(entry));
    QCOMPARE(fileapi::findFile(asked.toStdString()).has_value(), exists);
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
}

void TestFileApi::readFirstTextLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, line);

    WorkDir dir;
    QVERIFY(writeBytes("SCRIPT.LOG", bytes));
    QCOMPARE(
        QString::fromStdU16String(fileapi::readFirstTextLine("script.log", fileapi::Listing())),
        line);
}

void TestFileApi::writeTextLines()
{
    WorkDir dir;
    QVERIFY(writeBytes("script.bas", "an older and longer content"));
    fileapi::writeTextLines(
        "script.bas", { u"\u20AC\u00E9", u"", u"\u2192 \U0001F600" }, fileapi::Listing());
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
    fileapi::deleteAllSpellings("SCRIPT.LOG", fileapi::Listing());
    QCOMPARE(entries(), (QStringList { "SCRIPT.LOG.1", "keep", "script.LOG" }));
}

void TestFileApi::writeReplacesLinksAndSpecialFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("victimAfter"); // "<missing>": nothing may appear there

    QTest::newRow("link to a file") << "link to a file" << QByteArray("the victim's own bytes");
    QTest::newRow("dangling link") << "dangling link" << QByteArray("<missing>");
    QTest::newRow("link to a directory") << "link to a directory" << QByteArray("<directory>");
    QTest::newRow("hard link") << "hard link" << QByteArray("the victim's own bytes");
    QTest::newRow("FIFO") << "FIFO" << QByteArray("<missing>");
}

// The entry becomes a regular file of the working directory with the bytes; what it led to is
// never written, nor created.
void TestFileApi::writeReplacesLinksAndSpecialFiles()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, victimAfter);

    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    WorkDir dir;
    QVERIFY(createSpecial(kind, outside.path()));
    fileapi::writeFile("SCRIPT.BAS", "new");

    QCOMPARE(entries(), QStringList { "script.bas" });
    struct stat st
    {
    };
    QCOMPARE(::lstat("script.bas", &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_nlink, nlink_t(1));
    QCOMPARE(readBytes("script.bas"), QByteArray("new"));
    const QString victim = outside.filePath("victim");
    if (victimAfter == "<directory>")
        QVERIFY(QDir(victim).isEmpty());
    else
        QCOMPARE(readBytes(victim), victimAfter);
}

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
    Fd writer { -1 };
    if (kind.startsWith("FIFO")) {
        QCOMPARE(::mkfifo("SCRIPT.LOG", 0600), 0);
        if (kind == "FIFO with a writer") {
            writer.fd = ::open("SCRIPT.LOG", O_RDWR | O_CLOEXEC);
            QVERIFY(writer.fd >= 0);
        }
    } else {
        QVERIFY(QFile::link(kind.mid(8), "SCRIPT.LOG"));
    }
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

void TestFileApi::readsUpToTheBound()
{
    WorkDir dir;
    QCOMPARE(fileapi::kReadLimit, std::size_t(64) << 20);
    QVERIFY(writeBytes("SCRIPT.BIN", ""));
    QVERIFY(QFile("SCRIPT.BIN").resize(qint64(fileapi::kReadLimit)));
    QCOMPARE(fileapi::readFile("SCRIPT.BIN").size(), fileapi::kReadLimit);
    QVERIFY(QFile("SCRIPT.BIN").resize(qint64(fileapi::kReadLimit) + 1));
    QCOMPARE(readFailure("SCRIPT.BIN"), "Cannot read \"SCRIPT.BIN\": Larger than 64 MiB");
}

// Of a log without a line end only the bound is read, however large the file (64 GiB here,
// sparse).
void TestFileApi::readsTheFirstLineUpToItsBound()
{
    WorkDir dir;
    QVERIFY(writeBytes("SCRIPT.LOG", "7:x"));
    QVERIFY(QFile("SCRIPT.LOG").resize(qint64(64) << 30));
    const std::u16string line = fileapi::readFirstTextLine("SCRIPT.LOG", fileapi::Listing());
    QCOMPARE(fileapi::kLineLimit, std::size_t(64) << 10);
    QCOMPARE(line.size(), fileapi::kLineLimit);
    QCOMPARE(line.substr(0, 4), std::u16string(u"7:x") + char16_t(0));
}

void TestFileApi::failureNamesFileAndReason()
{
    WorkDir dir;
    QVERIFY(QDir().mkdir("Script.Bas"));
    try {
        fileapi::writeFile("script.bas", "text");
        QFAIL("a write into a directory was not reported");
    } catch (const fileapi::FileError &error) {
        QCOMPARE(QString::fromUtf8(error.what()), "Cannot write \"script.bas\": Is a directory");
    }
    QVERIFY(QDir("Script.Bas").isEmpty());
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

#include "fileapi.h"
#include "module1.h"

#include "workdir.h"

#include <QTest>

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

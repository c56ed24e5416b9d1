/*
 * Checks what becomes of the text an editor saves before a compile: where it is written, who may
 * read it, and who is offered it once its editor has died. The executable plays two parts. Run
 * normally it is the test, and run with "--hold" it is a second editor that saves through
 * RecoveryFile, prints each path and then blocks. startEditor launches that second part and
 * returns once the paths have arrived, so a test can compare what leftBehind gives before and
 * after a kill. Both processes meet in the same folders because init sets them in environment
 * variables, which the child inherits.
 */
#include "codebox.h"
#include "frmscript.h"
#include "modalanswer.h"
#include "recoveryfile.h"
#include "scriptfile.h"
#include "scripttable.h"
#include "workdir.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

#include <cstdio>
#include <memory>

// The recovery files of real editors: this program started again as a second editor, which is
// killed as a crashed editor would end, and real folders and modes.
class TestRecoveryFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void privateFolderAndFile_data();
    void privateFolderAndFile();
    void eachEditorItsOwnFile();
    void killedEditorsTextOutlivesAnother();
    void livingEditorsFileIsNotOffered();
    void lockOfAnEditorKilledBetweenCommands();
    void leftFilesNewestFirst();
    void secondPlace_data();
    void secondPlace();

private:
    // `files` is how many RecoveryFile objects the child makes for the one script; with `cleared`
    // each is cleared right after its save.
    std::unique_ptr<QProcess> startEditor(const QString &database, const QString &name,
        const QString &text, int files = 1, bool cleared = false);

    std::unique_ptr<QTemporaryDir> m_home; // the user's data location and temporary folder
    std::unique_ptr<WorkDir> m_dir;
};

namespace {

// Only a key under which texts are filed; no database is opened at this path.
const QString Database = QStringLiteral("/srv/tervale/server.db");

// The permission bits with set-id and sticky bits, or -1 when the path cannot be examined, which
// equals no real mode and so fails a comparison.
int mode(const QString &path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Names without their folder, and an empty list when the folder does not exist. Lock files do not
// match the pattern.
QStringList textFiles(const QString &folder)
{
    QStringList files = QDir(folder).entryList({ "*.recovery" }, QDir::Files, QDir::Name);
    return files;
}

// The second editor: saves `text` for the script in `files` files of its own (with "cleared",
// as a command that has ended leaves them: the file gone, the lock held), says where on
// standard output, and waits to be killed.
int holdRecoveryFiles(char *argv[], bool cleared)
{
    // main has checked that there are seven arguments, so argv[2] to argv[6] exist.
    const QString database = QString::fromUtf8(argv[2]);
    const QString name = QString::fromUtf8(argv[3]);
    const QString text = QString::fromUtf8(argv[4]);
    const int files = std::atoi(argv[5]);
    // Keeps every object alive until the process ends. A kill runs no destructors, so the files
    // and locks stay on disk as a crash would leave them.
    std::vector<std::unique_ptr<RecoveryFile>> held;
    for (int i = 0; i < files; ++i) {
        held.push_back(std::make_unique<RecoveryFile>(database, name));
        QString error;
        // The index is added to the text to tell the files apart: "a" with two files saves "a0"
        // and "a1", and "A's " with one saves "A's 0".
        if (!held.back()->save((text + QString::number(i)).toLatin1(), &error)) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return 1;
        }
        std::printf("%s\n", held.back()->path().toUtf8().constData());
        if (cleared)
            held.back()->clear();
    }
    // Standard output is a pipe here and therefore fully buffered. Without the flush the paths
    // would stay in this process and startEditor would give up waiting.
    std::fflush(stdout);
    // Blocks because the test keeps the other end of standard input open and writes nothing to it.
    std::getchar(); // until killed
    return 0;
}

} // namespace

void TestRecoveryFile::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir(m_home->path()).mkdir("data"));
    QVERIFY(QDir(m_home->path()).mkdir("tmp"));
    qputenv("XDG_DATA_HOME", m_home->filePath("data").toUtf8());
    qputenv("TMPDIR", m_home->filePath("tmp").toUtf8());
    m_dir = std::make_unique<WorkDir>();
}

void TestRecoveryFile::cleanup()
{
    m_dir.reset();
    m_home.reset();
}

// Returns null when the child ends early or stays silent for ten seconds. The caller must keep the
// returned pointer for as long as the editor is to live, since destroying a QProcess kills its
// running program.
std::unique_ptr<QProcess> TestRecoveryFile::startEditor(
    const QString &database, const QString &name, const QString &text, int files, bool cleared)
{
    auto editor = std::make_unique<QProcess>();
    // A failed save in the child is then explained in the test's own output, while standard output
    // stays readable for the paths.
    editor->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor->start(QCoreApplication::applicationFilePath(),
        { "--hold", database, name, text, QString::number(files),
            cleared ? QStringLiteral("cleared") : QStringLiteral("kept") });
    // Counts whole lines and waits only when none is buffered. With two files both paths can
    // arrive in one read, and a second wait would then time out although the line is already here.
    for (int lines = 0; lines < files;) {
        if (editor->canReadLine()) {
            editor->readLine();
            ++lines;
        } else if (!editor->waitForReadyRead(10000)) {
            return nullptr;
        }
    }
    return editor;
}

void TestRecoveryFile::privateFolderAndFile_data()
{
    QTest::addColumn<int>("before"); // the folder's mode before; -1: not there
    QTest::newRow("folder made") << -1;
    QTest::newRow("open folder tightened") << 0755;
    QTest::newRow("folder open to all tightened") << 0777;
    QTest::newRow("private folder kept") << 0700;
}

void TestRecoveryFile::privateFolderAndFile()
{
    QFETCH(int, before);
    const QString folder = RecoveryFile::directory();
    if (before >= 0) {
        QVERIFY(QDir().mkpath(folder));
        // chmod sets the mode exactly, whereas the mode of a folder from mkpath depends on the
        // umask.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(before)) == 0);
    }
    ::umask(022); // as a desktop session has it
    RecoveryFile file(Database, QStringLiteral("JOINGAME"));
    QString error;
    QVERIFY2(file.save(QByteArray("SUB Main\r\nEND SUB"), &error), qPrintable(error));
    QCOMPARE(QFileInfo(file.path()).path(), folder);
    // With a umask of 022, plain creation would give 0755 and 0644, so these modes must come from
    // RecoveryFile itself.
    QCOMPARE(mode(folder), 0700);
    QCOMPARE(mode(file.path()), 0600);
    file.remove();
    // No name filter, so a lock left by remove() would fail this too.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
}

void TestRecoveryFile::eachEditorItsOwnFile()
{
    // Two editors of one script in one process, and one in another: three files, none shared.
    RecoveryFile a(Database, QStringLiteral("JOINGAME"));
    RecoveryFile b(Database, QStringLiteral("JOINGAME"));
    QString error;
    QVERIFY2(a.save(QByteArray("a"), &error), qPrintable(error));
    QVERIFY2(b.save(QByteArray("b"), &error), qPrintable(error));
    const auto other = startEditor(Database, QStringLiteral("JOINGAME"), QStringLiteral("c"));
    QVERIFY(other);
    const QStringList files = textFiles(RecoveryFile::directory());
    QCOMPARE(files.size(), 3);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    QVERIFY2(QFileInfo(a.path()).fileName().contains('-' + pid + '-'), qPrintable(a.path()));
    QVERIFY(a.path() != b.path());
    // The process id between dashes is part of the file name, which tells the child's file from
    // the two made here.
    QVERIFY(files.filter('-' + QString::number(other->processId()) + '-').size() == 1);
    // A second save keeps to its file.
    const QString first = a.path();
    QVERIFY(a.save(QByteArray("a again"), &error));
    QCOMPARE(a.path(), first);
    QCOMPARE(textFiles(RecoveryFile::directory()).size(), 3);
    a.remove();
    QCOMPARE(textFiles(RecoveryFile::directory()).size(), 2); // b's and the other editor's
    other->kill();
    other->waitForFinished();
}

// A and B open JOINGAME; A presses TEST and is killed; B presses TEST and the run ends: A's
// text is still there, and offered when the script is opened again.
void TestRecoveryFile::killedEditorsTextOutlivesAnother()
{
    ScriptFile scripts;
    QString error;
    const std::unique_ptr<ScriptTable> table = ScriptTable::open(scripts.path(), &error);
    QVERIFY2(table, qPrintable(error));
    QVERIFY(scripts.put(QStringLiteral("JOINGAME"), QStringLiteral("stored")));

    // Filed under the table's own label, not the Database constant, because the editors below work
    // on this table and look for texts under its name.
    const auto a = startEditor(table->label(), QStringLiteral("JOINGAME"), QStringLiteral("A's "));
    QVERIFY(a);
    a->kill();
    // kill() only sends the signal; the process must be gone before its file can count as left
    // behind.
    QVERIFY(a->waitForFinished());

    QVERIFY(writeBytes("NORV.INC", ""));
    QVERIFY(writeScript("NORV.EXE", ": > \"$4\"; printf x > \"$3\""));
    {
        // Lives only in this block, so that it is gone when the question further down needs Yes
        // and not a plain accept.
        const ModalAnswer boxes(
            "QMessageBox", [](QWidget *w) { static_cast<QMessageBox *>(w)->accept(); },
            ModalAnswer::Every);
        frmScript b(*table);
        b.lblName->setText(QStringLiteral("JOINGAME"));
        b.txtCode->setText(QStringLiteral("B's text"));
        b.show();
        QTest::mouseClick(b.btntest, Qt::LeftButton);
        QCOMPARE(boxes.count(), 1); // compiled
        b.closeEditor();
    }

    // Opened again: A's text is offered, as it was.
    QString question;
    const ModalAnswer yes("QMessageBox", [&](QWidget *w) {
        auto *box = static_cast<QMessageBox *>(w);
        question = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    frmScript c(*table);
    c.lblName->setText(QStringLiteral("JOINGAME"));
    c.txtCode->setText(QStringLiteral("stored"));
    c.offerRecoveredText();
    QVERIFY(yes.answered());
    QVERIFY2(
        question.startsWith("The editor of \"JOINGAME\" ended unexpectedly while compiling, on "),
        qPrintable(question));
    QCOMPARE(c.txtCode->text(), QStringLiteral("A's 0"));
    c.closeEditor();
    // Neither A's file, now taken over, nor B's remains.
    QCOMPARE(textFiles(RecoveryFile::directory()), QStringList());
}

void TestRecoveryFile::livingEditorsFileIsNotOffered()
{
    const auto a = startEditor(Database, QStringLiteral("JOINGAME"), QStringLiteral("A's "));
    QVERIFY(a);
    QVERIFY(RecoveryFile::leftBehind(Database, QStringLiteral("JOINGAME")).empty());
    a->kill();
    QVERIFY(a->waitForFinished());
    // Must stay in scope to the end of the test, as the last check relies on these objects still
    // holding the file.
    const auto left = RecoveryFile::leftBehind(Database, QStringLiteral("JOINGAME"));
    QCOMPARE(left.size(), std::size_t(1));
    QCOMPARE(left.front()->leftText(), QStringLiteral("A's 0"));
    // Held while it is looked at: no other editor offers it at the same time.
    QVERIFY(RecoveryFile::leftBehind(Database, QStringLiteral("JOINGAME")).empty());
}

// An editor holds its lock between commands, with no file; killed then, it leaves only the lock,
// which the next look for left texts removes, while a living editor's lock stays.
void TestRecoveryFile::lockOfAnEditorKilledBetweenCommands()
{
    const auto a = startEditor(Database, QStringLiteral("JOINGAME"), QStringLiteral("a"), 1, true);
    const auto b = startEditor(Database, QStringLiteral("JOINGAME"), QStringLiteral("b"), 1, true);
    QVERIFY(a && b);
    const QString folder = RecoveryFile::directory();
    QCOMPARE(textFiles(folder), QStringList());
    QCOMPARE(QDir(folder).entryList({ "*.lock" }, QDir::Files).size(), 2);
    a->kill();
    QVERIFY(a->waitForFinished());

    // Called for its side effect as well: it returns nothing, yet the lock count falls from two to
    // one.
    QVERIFY(RecoveryFile::leftBehind(Database, QStringLiteral("JOINGAME")).empty());
    QCOMPARE(QDir(folder).entryList({ "*.lock" }, QDir::Files).size(), 1); // b's
    b->kill();
    QVERIFY(b->waitForFinished());
    QVERIFY(RecoveryFile::leftBehind(Database, QStringLiteral("JOINGAME")).empty());
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
}

void TestRecoveryFile::leftFilesNewestFirst()
{
    // Three editors' files: two of one process, one of another, saved at different times.
    const auto a = startEditor(Database, QStringLiteral("JOINGAME"), QStringLiteral("a"), 2);
    QVERIFY(a);
    const auto b = startEditor(Database, QStringLiteral("JOINGAME"), QStringLiteral("b"));
    QVERIFY(b);
    // Same database but another script, so "o0" must not turn up in the result.
    const auto other = startEditor(Database, QStringLiteral("OTHER"), QStringLiteral("o"));
    QVERIFY(other);
    for (QProcess *p : { a.get(), b.get(), other.get() }) {
        p->kill();
        QVERIFY(p->waitForFinished());
    }
    const QDateTime now = QDateTime::currentDateTime();
    // Ages in seconds. Saved 10, 20 and 30 seconds ago, the texts must come back as a1, b0, a0,
    // which is neither the order of saving nor that of the names.
    const QMap<QString, int> ageOf { { "a0", 30 }, { "a1", 10 }, { "b0", 20 } };
    const QDir folder(RecoveryFile::directory());
    for (const QString &name : textFiles(folder.path())) {
        QFile file(folder.filePath(name));
        // Opened for reading and writing because setFileTime needs an open file, and writing alone
        // would empty it.
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray content = file.readAll();
        // The files are recognised by the end of their content, so whatever precedes the text does
        // not matter.
        for (auto it = ageOf.begin(); it != ageOf.end(); ++it) {
            if (content.endsWith(it.key().toUtf8()))
                QVERIFY(
                    file.setFileTime(now.addSecs(-it.value()), QFileDevice::FileModificationTime));
        }
    }
    const auto left = RecoveryFile::leftBehind(Database, QStringLiteral("JOINGAME"));
    QStringList texts;
    for (const auto &f : left)
        texts.append(f->leftText());
    QCOMPARE(texts, QStringList({ "a1", "b0", "a0" }));
}

void TestRecoveryFile::secondPlace_data()
{
    QTest::addColumn<QString>("trouble"); // of the second place
    QTest::addColumn<bool>("saved");
    QTest::newRow("data location unwritable: the temporary folder") << "" << true;
    QTest::newRow("both unwritable") << "under a file" << false;
    QTest::newRow("the temporary folder's one is a link") << "link" << false;
    QTest::newRow("the temporary folder's one is another user's") << "owner" << false;
}

void TestRecoveryFile::secondPlace()
{
    QFETCH(QString, trouble);
    QFETCH(bool, saved);
    // The data location lies under a file, where no folder can be made.
    QVERIFY(writeBytes(m_home->filePath("data/home"), ""));
    // A path below a regular file fails for root too, whom a read-only folder would not stop.
    qputenv("XDG_DATA_HOME", m_home->filePath("data/home").toUtf8());
    // Taken before TMPDIR may change below; the error check at the end asks for the folder again
    // for that reason.
    const QString second = RecoveryFile::fallbackDirectory();
    QVERIFY(second.startsWith(m_home->filePath("tmp") + '/'));
    if (trouble == "under a file") {
        QVERIFY(writeBytes(m_home->filePath("tmp/file"), ""));
        qputenv("TMPDIR", m_home->filePath("tmp/file").toUtf8());
    } else if (trouble == "link") {
        QVERIFY(QDir().mkdir("elsewhere"));
        QVERIFY(QFile::link(QDir::current().filePath("elsewhere"), second));
    } else if (trouble == "owner") {
        QVERIFY(QDir().mkdir(second));
        if (::chown(QFile::encodeName(second).constData(), 65534, 65534) != 0)
            QSKIP("giving a folder to another user needs root");
    }

    RecoveryFile file(Database, QStringLiteral("JOINGAME"));
    QString error;
    QCOMPARE(file.save(QByteArray("text"), &error), saved);
    if (saved) {
        QCOMPARE(QFileInfo(file.path()).path(), second);
        QCOMPARE(mode(second), 0700);
        QCOMPARE(mode(file.path()), 0600);
        // And found there when it is left behind.
        const QString path = file.path();
        // remove() deletes the text, so a copy is kept aside under a name that is not a recovery
        // file's. rename() refuses to overwrite, so its success also shows that the original was
        // gone.
        QVERIFY(QFile::copy(path, path + ".kept"));
        file.remove();
        QVERIFY(QFile::rename(path + ".kept", path));
        const auto left = RecoveryFile::leftBehind(Database, QStringLiteral("JOINGAME"));
        QCOMPARE(left.size(), std::size_t(1));
        QCOMPARE(left.front()->leftText(), QStringLiteral("text"));
        return;
    }
    // Both places named, with why.
    const QString first = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The first place's failure comes first in the message, then the second's.
    QVERIFY2(error.startsWith(
                 QStringLiteral("the folder \"%1/recovery\" could not be made; ").arg(first)),
        qPrintable(error));
    QVERIFY2(error.contains(RecoveryFile::fallbackDirectory()), qPrintable(error));
    // Nothing was written through the link. In the rows without this folder the check holds
    // trivially.
    QVERIFY(QDir("elsewhere").isEmpty());
}

int main(int argc, char *argv[])
{
    // Decided before QTest sees the arguments, which it would reject as unknown options.
    if (argc == 7 && qstrcmp(argv[1], "--hold") == 0) {
        // No window is shown, so no GUI application is needed. The application name defaults to
        // the executable's in both parts, which gives them the same data location.
        const QCoreApplication app(argc, argv);
        return holdRecoveryFiles(argv, qstrcmp(argv[6], "cleared") == 0);
    }
    QApplication app(argc, argv);
    TestRecoveryFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recoveryfile.moc"

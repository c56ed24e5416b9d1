/*
 * Drives AskForDirectory() through real folder dialogs and message boxes, and checks the folder
 * the process ends in, the folder kept in the settings and the question asked on the way. The
 * dialogs block the caller, so the handlers that answer them are set up before the call and leave
 * what they saw in locals, which are compared once it has returned. Settings and folders are made
 * afresh for each test. The last test runs the built program as a process instead and reads its
 * refusal.
 */
#include "modalanswer.h"
#include "startup.h"
#include "workdir.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <memory>

// The menu start's question for the game server's folder, on real dialogs.
class TestAskDirectory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void answers_data();
    void answers();
    void startsAtTheLastChosen();
    void notWithACommand();

private:
    QTemporaryDir m_config; // where the settings go: the toolkit reads the place once
    std::unique_ptr<WorkDir> m_dir;
};

namespace {

// Answers each folder dialog: chooses `folders` one by one, and cancels when they run out.
// Gives the folder each dialog started at.
std::unique_ptr<ModalAnswer> chooseFolders(QStringList folders, QStringList *startedAt)
{
    // The lambda has its own copy of the list and is mutable, so takeFirst() shortens it from one
    // dialog to the next; startedAt is a bare pointer and must outlive the returned handler.
    return std::make_unique<ModalAnswer>(
        "QFileDialog",
        [=](QWidget *w) mutable {
            auto *dialog = static_cast<QFileDialog *>(w);
            startedAt->append(dialog->directory().absolutePath());
            if (folders.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(folders.takeFirst());
            // accept() is protected in QFileDialog, but as a slot it can still be called by name.
            QMetaObject::invokeMethod(dialog, "accept");
        },
        ModalAnswer::Every);
}

} // namespace

void TestAskDirectory::initTestCase()
{
    // Runs before init(), which makes the first QSettings object, so the variable is in place when
    // the location is read.
    QVERIFY(m_config.isValid());
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
}

void TestAskDirectory::init()
{
    QSettings("tervale-script-editor", "tervale-script-editor").clear();
    m_dir = std::make_unique<WorkDir>();
    QVERIFY(QDir().mkdir("server"));
    // Mixed case, while the question speaks of NORV.EXE: the row for the server's folder expects
    // no question, so the look-up has to disregard case.
    QVERIFY(writeBytes("server/Norv.Exe", "MZ"));
    QVERIFY(QDir().mkdir("empty"));
}

void TestAskDirectory::cleanup()
{
    m_dir.reset();
}

void TestAskDirectory::answers_data()
{
    QTest::addColumn<QStringList>("chosen"); // one a dialog; cancelled after the last
    QTest::addColumn<QString>("answer"); // to "no NORV.EXE there": "Yes", "No" or none
    QTest::addColumn<bool>("entered");
    QTest::addColumn<QString>("workdir"); // relative to the test's folder
    QTest::addColumn<int>("dialogs");

    QTest::newRow("cancelled") << QStringList() << "" << false << "." << 1;
    QTest::newRow("the server's folder") << QStringList { "server" } << "" << true << "server" << 1;
    QTest::newRow("no compiler there, used all the same")
        << QStringList { "empty" } << "Yes" << true << "empty" << 1;
    // The first dialog takes "empty", No to the question brings a second one, and that takes
    // "server": two dialogs, with the second choice entered.
    QTest::newRow("no compiler there, asked again")
        << QStringList { "empty", "server" } << "No" << true << "server" << 2;
    QTest::newRow("no compiler there, then cancelled")
        << QStringList { "empty" } << "No" << false << "." << 2;
}

void TestAskDirectory::answers()
{
    QFETCH(QStringList, chosen);
    QFETCH(QString, answer);
    QFETCH(bool, entered);
    QFETCH(QString, workdir);
    QFETCH(int, dialogs);
    // Kept from before the call, because AskForDirectory() changes the current folder and relative
    // names would then resolve elsewhere.
    const QDir top = QDir::current();
    for (QString &folder : chosen)
        folder = top.absoluteFilePath(folder);

    QStringList startedAt;
    const auto folderDialogs = chooseFolders(chosen, &startedAt);
    QString question;
    const ModalAnswer box("QMessageBox", [&](QWidget *w) {
        auto *b = static_cast<QMessageBox *>(w);
        question = b->text();
        b->button(answer == "Yes" ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    QCOMPARE(AskForDirectory(), entered);

    QCOMPARE(startedAt.size(), dialogs);
    QCOMPARE(startedAt.front(), top.absolutePath()); // nothing chosen before: where it started
    // cleanPath() drops the "/." that the rows with "." leave at the end of the path.
    QCOMPARE(QDir::currentPath(), QDir::cleanPath(top.absoluteFilePath(workdir)));
    QCOMPARE(box.answered(), !answer.isEmpty());
    if (!answer.isEmpty())
        QCOMPARE(question,
            QStringLiteral("The folder \"%1\" holds no \"NORV.EXE\": TEST and Ok cannot compile "
                           "there. Use it all the same?")
                .arg(QDir::toNativeSeparators(top.absoluteFilePath("empty"))));
    QSettings settings("tervale-script-editor", "tervale-script-editor");
    QCOMPARE(
        settings.value("gameServerFolder").toString(), entered ? QDir::currentPath() : QString());
    QDir::setCurrent(top.path());
}

void TestAskDirectory::startsAtTheLastChosen()
{
    const QDir top = QDir::current();
    QStringList startedAt;
    {
        const auto first = chooseFolders({ top.absoluteFilePath("server") }, &startedAt);
        QVERIFY(AskForDirectory());
    }
    // Leaves the chosen folder, so that the second dialog can start in "server" only by way of the
    // settings and not because the process is still there.
    QDir::setCurrent(top.path());
    {
        // As a later start of the program does: settings read afresh.
        const auto second = chooseFolders({}, &startedAt);
        QVERIFY(!AskForDirectory());
    }
    QCOMPARE(startedAt, QStringList({ top.absolutePath(), top.absoluteFilePath("server") }));
    QCOMPARE(QDir::currentPath(), top.absolutePath()); // cancelled: nowhere else
}

void TestAskDirectory::notWithACommand()
{
    QProcess p;
    p.start(QStringLiteral(TERVALE_EDITOR), { "--ask-directory", "list" });
    QVERIFY(p.waitForFinished(-1));
    QCOMPARE(p.exitCode(), 2);
    // Text mode on Windows: CR LF.
    QCOMPARE(p.readAllStandardError().replace("\r\n", "\n"),
        QByteArray("tervale-script-editor: --ask-directory is an option of the window, not of a "
                   "command\nTry 'tervale-script-editor --help'.\n"));
    // The refusal has to come before a database is created in the working folder.
    QVERIFY(!QFile::exists("server.db"));
}

QTEST_MAIN(TestAskDirectory)
#include "tst_askdirectory.moc"

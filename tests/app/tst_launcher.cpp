/*
 * Checks the way from the launcher's EditScript button through the name prompt to the script
 * editor, on real windows, with a fresh database and data folder for each test. A click on the
 * button does not return until the prompt and the editor are closed, so the tests first set up
 * ModalAnswer handlers that work these windows and copy what they see into variables, then click,
 * then compare. The recovery tests begin by running TEST with a shell script as the compiler,
 * which copies the recovery file aside; they put that copy back and open a script again.
 */
#include "codebox.h"
#include "frmscript.h"
#include "modalanswer.h"
#include "scriptfile.h"
#include "scripttable.h"
#include "tervalescripteditor.h"
#include "workdir.h"

#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <memory>

class TestLauncher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void click_data();
    void click();
    void freshEditorEachTime();
    void failedLookupIsToldAndOpensNothing();
    void enterPressesEditScript();
    void minimisedEditorComesBackWithTheLauncher_data();
    void minimisedEditorComesBackWithTheLauncher();
    void recoveredTextIsOffered_data();
    void recoveredTextIsOffered();
    void recoveryOnlyForItsOwnScript_data();
    void recoveryOnlyForItsOwnScript();
    void sourceInTheCodePageIsToldOnce();

private:
    // Answers the prompt: types `answer` and confirms, or cancels.
    std::unique_ptr<ModalAnswer> answerPrompt(const QString &answer, bool cancel = false);
    // Opens `name` through `launcher`, types `typed` at the end of its text and runs TEST, whose
    // compiler copies the recovery file aside, as an editor that ended during the run would
    // leave it; then Cancel. Gives the copy's path, in the working directory.
    QString leaveRecoveryFile(
        TervaleScriptEditor &launcher, const QString &name, const QString &typed);

    // Replaced by init() before each test, so recovery files of one test are not found by the
    // next.
    std::unique_ptr<QTemporaryDir> m_dataHome; // the user's data location

    // The table is opened on the file and the launcher refers to the table, so the three are made
    // in this order and dropped in reverse.
    std::unique_ptr<ScriptFile> m_file;
    std::unique_ptr<ScriptTable> m_table;
    std::unique_ptr<TervaleScriptEditor> m_launcher;
    // Both are filled by the handler from answerPrompt() while the prompt is up, so they mean
    // something only after a click that showed one.
    QString m_promptTitle;
    QString m_promptLabel;
};

namespace {

const QString Title = QStringLiteral("The Tervale Classic Server");
// Holds a tab, CR LF and a lone LF, so a comparison with it fails if line ends are made uniform
// anywhere between the database and the editor.
const QString Stored = QStringLiteral("SUB Main(Player AS LONG)\r\n\tSAY \"hi\"\n\r\nEND SUB\r\n");

// What one editor showed when it came up.
struct Seen
{
    bool opened = false;
    QString name;
    QString text;
    QString caption;
    bool modal = false;
};

// Worked out at each call and not kept in a constant, because init() points XDG_DATA_HOME at
// another folder for every test.
QString recoveryDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/recovery";
}

// The recovery files in `folder`, without the lock files beside them.
QStringList recoveryFiles(const QString &folder = recoveryDir())
{
    // A folder that does not exist lists as empty, so this can be called before a recovery file
    // was ever written.
    QStringList files = QDir(folder).entryList(QDir::Files);
    files.removeIf([](const QString &f) { return f.endsWith(QLatin1String(".lock")); });
    return files;
}

} // namespace

void TestLauncher::init()
{
    m_dataHome = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dataHome->isValid());
    // Set before the launcher is made, so that nothing it looks up can come from the folder of the
    // test before.
    qputenv("XDG_DATA_HOME", m_dataHome->path().toUtf8());
    m_file = std::make_unique<ScriptFile>();
    QString error;
    m_table = ScriptTable::open(m_file->path(), &error);
    QVERIFY2(m_table, qPrintable(error));
    m_launcher = std::make_unique<TervaleScriptEditor>(*m_table);
    m_launcher->show();
}

void TestLauncher::cleanup()
{
    m_launcher.reset();
    m_table.reset();
    m_file.reset();
    m_dataHome.reset();
}

// The caller keeps the returned handler in a local until the click has returned, since it has to
// be there when the prompt appears. The handler captures `answer` by value but reaches the members
// through `this`.
std::unique_ptr<ModalAnswer> TestLauncher::answerPrompt(const QString &answer, bool cancel)
{
    return std::make_unique<ModalAnswer>("QInputDialog", [=, this](QWidget *w) {
        auto *prompt = static_cast<QInputDialog *>(w);
        m_promptTitle = prompt->windowTitle();
        m_promptLabel = prompt->labelText();
        QLineEdit *field = prompt->findChild<QLineEdit *>();
        // A failed check here returns from the lambda and not from the test.
        QVERIFY(field && field->text().isEmpty());
        if (cancel) {
            prompt->reject();
            return;
        }
        field->insert(answer); // as typed (QTest types ASCII only)
        // Return in the field presses the dialog's default button, OK.
        QTest::keyClick(field, Qt::Key_Return);
    });
}

void TestLauncher::click_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("stored"); // a row for the answer's name
    QTest::addColumn<QVariant>("source"); // its Source; a null QVariant for Null
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("text");

    const QVariant null;
    // Empty but not null: a QVariant made from it holds an empty text, which keeps the rows for an
    // empty source apart from those for Null.
    const QString none = QStringLiteral("");
    const QString B = QStringLiteral("SUB Main(Player AS LONG)\r\nEND SUB");

    // Taken together, the rows say that an editor opens when the name has a non-empty source or is
    // at least two characters long: "A" without a source opens nothing, "A" with "x" opens, and
    // "AB" opens with no row at all.
    QTest::newRow("cancelled") << none << true << false << null << false << none;
    QTest::newRow("nothing typed") << none << false << false << null << false << none;
    // Cancel gives the empty name, which is looked up like any other; with a source stored under
    // it, the editor opens.
    QTest::newRow("cancelled, a script with an empty name stored")
        << none << true << true << QVariant(QStringLiteral("ab")) << true << "ab";
    QTest::newRow("one character, not stored") << "A" << false << false << null << false << none;
    QTest::newRow("one character, Null source") << "A" << false << true << null << false << none;
    QTest::newRow("one character, empty source")
        << "A" << false << true << QVariant(none) << false << none;
    QTest::newRow("one character with a source")
        << "A" << false << true << QVariant(QStringLiteral("x")) << true << "x";
    // Long enough to open but with no skeleton of its own, so the text is empty.
    QTest::newRow("two characters, not stored") << "AB" << false << false << null << true << none;
    QTest::newRow("stored source shown unchanged")
        << "JOINGAME" << false << true << QVariant(Stored) << true << Stored;
    QTest::newRow("skeleton for a new name") << "JOINGAME" << false << false << null << true << B;
    QTest::newRow("skeleton for a Null source")
        << "MAPSAY7" << false << true << null << true
        << "FUNCTION Main(Player AS LONG, Message AS STRING) AS LONG\r\n   Main = Continue\r\n"
           "END FUNCTION";
    // Null and empty sources both count as no text and give way to the skeleton. This skeleton
    // spells "as" in small letters, unlike the one for JOINGAME, and the comparison is exact.
    QTest::newRow("skeleton for an empty source") << "TILESCRIPT" << false << true << QVariant(none)
                                                  << true << "SUB Main(Player as LONG)\r\nEND SUB";
    // The name is neither trimmed nor put in upper case: with its spaces and small letters it is
    // not JOINGAME and gets no skeleton.
    QTest::newRow("name exactly as typed")
        << " joingame " << false << false << null << true << none;
    // Both kinds of quote would break a look-up that pasted the name into its SQL text.
    QTest::newRow("non-Latin name, quotes")
        << "Скрипт 'x\"" << false << true << QVariant(QStringLiteral("y")) << true << "y";
}

void TestLauncher::click()
{
    QFETCH(QString, answer);
    QFETCH(bool, cancel);
    QFETCH(bool, stored);
    QFETCH(QVariant, source);
    QFETCH(bool, opens);
    QFETCH(QString, text);
    // A cancelled prompt yields the empty name, so that is where the row has to be stored for it
    // to be found.
    if (stored)
        QVERIFY(m_file->put(cancel ? QStringLiteral("") : answer, source));
    // A row that must not be picked. It also sets the count checked at the end: 2 rows with the
    // one stored above, otherwise 1, even when an editor opened on a new name.
    QVERIFY(m_file->put(QStringLiteral("OTHER"), QStringLiteral("other")));

    // `opened` stays false unless the handler below runs, which is how the rows that open nothing
    // are checked.
    Seen seen;
    const ModalAnswer editor("frmScript", [&](QWidget *w) {
        auto *f = static_cast<frmScript *>(w);
        seen = { true, f->lblName->text(), f->txtCode->text(), f->windowTitle(), f->isModal() };
        QTest::mouseClick(f->btnCancel, Qt::LeftButton);
    });
    const auto prompt = answerPrompt(answer, cancel);
    QTest::mouseClick(m_launcher->EditScript, Qt::LeftButton);

    QVERIFY(prompt->answered());
    QCOMPARE(m_promptTitle, QStringLiteral("Script Name"));
    QCOMPARE(m_promptLabel, QStringLiteral("Script Name"));
    QCOMPARE(seen.opened, opens);
    if (opens) {
        QCOMPARE(seen.name, cancel ? QString() : answer);
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.caption, QStringLiteral("The Tervale Online Classic [Editing Script]"));
        QVERIFY(seen.modal);
    }
    // Opening changes nothing stored, and the launcher keeps no editor.
    QCOMPARE(m_file->rows(), stored ? 2 : 1);
    QVERIFY(m_launcher->findChildren<frmScript *>().isEmpty());
    QVERIFY(m_launcher->EditScript->isEnabled());
}

void TestLauncher::freshEditorEachTime()
{
    QVERIFY(m_file->put(QStringLiteral("JOINGAME"), Stored));
    // Becomes null when the editor is destroyed, so it can tell a window that was deleted from one
    // that was merely hidden.
    QPointer<frmScript> first;
    {
        // Text, caption and colour are all changed before Cancel, so that an editor kept and shown
        // again would give itself away in the second half. The block ends this handler before the
        // second one is set up.
        const ModalAnswer editor("frmScript", [&](QWidget *w) {
            first = static_cast<frmScript *>(w);
            QTest::keyClicks(first->txtCode, QStringLiteral("edit that is dropped"));
            first->setWindowTitle(QStringLiteral("changed"));
            first->txtCode->setBackColor(Qt::white);
            QTest::mouseClick(first->btnCancel, Qt::LeftButton);
        });
        const auto prompt = answerPrompt(QStringLiteral("JOINGAME"));
        QTest::mouseClick(m_launcher->EditScript, Qt::LeftButton);
        QVERIFY(editor.answered());
    }
    QVERIFY(first.isNull()); // unloaded when it closed

    Seen seen;
    QColor back;
    const ModalAnswer editor("frmScript", [&](QWidget *w) {
        auto *f = static_cast<frmScript *>(w);
        seen = { true, f->lblName->text(), f->txtCode->text(), f->windowTitle(), f->isModal() };
        back = f->txtCode->backColor();
        QTest::mouseClick(f->btnCancel, Qt::LeftButton);
    });
    const auto prompt = answerPrompt(QStringLiteral("JOINGAME"));
    QTest::mouseClick(m_launcher->EditScript, Qt::LeftButton);
    QVERIFY(seen.opened);
    QCOMPARE(seen.text, Stored);
    QCOMPARE(seen.caption, QStringLiteral("The Tervale Online Classic [Editing Script]"));
    // The editor's own black again, not the white set on the first one.
    QCOMPARE(back, QColor(0, 0, 0));
}

void TestLauncher::failedLookupIsToldAndOpensNothing()
{
    // With the table renamed, the look-up itself fails, which must be told apart from a name that
    // is not found: that would open the skeleton for JOINGAME.
    QVERIFY(m_file->exec(QStringLiteral("ALTER TABLE Scripts RENAME TO Gone")));
    QString failure, title;
    const ModalAnswer box("QMessageBox", [&](QWidget *w) {
        auto *b = static_cast<QMessageBox *>(w);
        failure = b->text();
        title = b->windowTitle();
        b->button(QMessageBox::Ok)->click();
    });
    // No editor is expected; should one open, this closes it, so that the click returns and the
    // test fails instead of hanging.
    const ModalAnswer editor("frmScript", [](QWidget *w) { w->close(); });
    const auto prompt = answerPrompt(QStringLiteral("JOINGAME"));
    QTest::mouseClick(m_launcher->EditScript, Qt::LeftButton);

    QVERIFY(box.answered());
    QCOMPARE(title, QStringLiteral("The Tervale Classic Server"));
    // The box shows the table's own message, and the next check makes sure that two empty texts do
    // not pass as equal.
    QCOMPARE(failure, m_table->lastError());
    QVERIFY(!failure.isEmpty());
    QVERIFY(!editor.answered());
}

void TestLauncher::enterPressesEditScript()
{
    QVERIFY(m_file->put(QStringLiteral("JOINGAME"), Stored));
    // The key goes to the button directly, so this checks separately that the button has the focus
    // as soon as the launcher is shown.
    QCOMPARE(m_launcher->focusWidget(), m_launcher->EditScript);
    QString text;
    const ModalAnswer editor("frmScript", [&](QWidget *w) {
        auto *f = static_cast<frmScript *>(w);
        text = f->txtCode->text();
        QTest::mouseClick(f->btnCancel, Qt::LeftButton);
    });
    const auto prompt = answerPrompt(QStringLiteral("JOINGAME"));
    QTest::keyClick(m_launcher->EditScript, Qt::Key_Return);
    QVERIFY(prompt->answered());
    QVERIFY(editor.answered());
    QCOMPARE(text, Stored);
    // Enter worked through the focus, not because the button had become the default.
    QVERIFY(!m_launcher->EditScript->isDefault());
}

void TestLauncher::minimisedEditorComesBackWithTheLauncher_data()
{
    QTest::addColumn<bool>("launcherMinimised"); // too, as window managers minimise the group
    QTest::newRow("the launcher restored") << true;
    QTest::newRow("the launcher activated") << false;
}

void TestLauncher::minimisedEditorComesBackWithTheLauncher()
{
    QFETCH(bool, launcherMinimised);
    QVERIFY(m_file->put(QStringLiteral("JOINGAME"), Stored));
    // Noted in variables and checked after the click: a QVERIFY that failed inside the handler
    // would return before btnCancel is clicked and leave the editor open.
    bool minimised = false, back = false, active = false;
    const ModalAnswer editor("frmScript", [&](QWidget *w) {
        w->showMinimized();
        minimised = w->isMinimized();
        if (launcherMinimised) {
            m_launcher->showMinimized();
            m_launcher->showNormal();
        } else {
            m_launcher->activateWindow();
        }
        // Lets the launcher's state change or activation be handled now, while the editor is still
        // up, before its state is read.
        QCoreApplication::processEvents();
        back = !w->isMinimized() && w->isVisible();
        // Being visible is not enough: the editor must still be the modal window, with the
        // launcher blocked behind it.
        active = QApplication::activeModalWidget() == w;
        QTest::mouseClick(static_cast<frmScript *>(w)->btnCancel, Qt::LeftButton);
    });
    const auto prompt = answerPrompt(QStringLiteral("JOINGAME"));
    QTest::mouseClick(m_launcher->EditScript, Qt::LeftButton);
    QVERIFY(editor.answered());
    QVERIFY(minimised);
    QVERIFY(back);
    QVERIFY(active);
}

QString TestLauncher::leaveRecoveryFile(
    TervaleScriptEditor &launcher, const QString &name, const QString &typed)
{
    // QVERIFY returns without a value, which a function giving a QString cannot do, so the checks
    // sit in a lambda called at once. A failure is recorded there, but the code after it still
    // runs.
    [&] {
        QVERIFY(writeBytes("NORV.INC", ""));
        // The script called NORV.EXE copies the recovery folder into "left" while the run is on,
        // then writes a one-line report to the file named by its fourth argument. The star stands
        // outside the quotes so that the shell expands it, while the path itself may hold spaces.
        QVERIFY(writeScript("NORV.EXE",
            "rm -rf left && mkdir left && cp \"" + recoveryDir().toUtf8()
                + "\"/* left/\nprintf '1:stop\\r\\n' > \"$4\""));
    }();
    // Answers whatever box the run brings up by its first button and counts them; exactly one is
    // expected.
    const ModalAnswer boxes(
        "QMessageBox",
        [](QWidget *w) { static_cast<QMessageBox *>(w)->buttons().front()->click(); },
        ModalAnswer::Every);
    const ModalAnswer editor("frmScript", [&](QWidget *w) {
        auto *f = static_cast<frmScript *>(w);
        // Typing starts at the cursor, and the expected texts have `typed` after the last
        // character of the source.
        f->txtCode->moveCursor(QTextCursor::End);
        QTest::keyClicks(f->txtCode, typed);
        QTest::mouseClick(f->btntest, Qt::LeftButton);
        // Cancel and not Ok, so the edited text survives in the copied file alone and the stored
        // source stays as it was.
        QTest::mouseClick(f->btnCancel, Qt::LeftButton);
    });
    const auto prompt = answerPrompt(name);
    QTest::mouseClick(launcher.EditScript, Qt::LeftButton);
    const QStringList left = recoveryFiles(QStringLiteral("left"));
    // The copy is moved out of "left" because the next run of the script deletes that folder. It
    // keeps its file name, which callers need to put it back where the launcher looks. An empty
    // result means that some step failed, and callers check for it.
    if (!editor.answered() || boxes.count() != 1 || left.size() != 1
        || !QFile::rename(QStringLiteral("left/") + left.front(), left.front()))
        return QString();
    return left.front();
}

void TestLauncher::recoveredTextIsOffered_data()
{
    QTest::addColumn<bool>("stored"); // else a new script, which starts from its skeleton
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("opened");

    // A new script is edited from its skeleton, so the recovered text is the skeleton plus the
    // typed end.
    const QString skeleton = QStringLiteral("SUB Main(Player AS LONG)\r\nEND SUB");
    QTest::newRow("stored, Yes") << true << true << Stored + "' edited";
    QTest::newRow("stored, No") << true << false << Stored;
    QTest::newRow("new, Yes: no skeleton over it") << false << true << skeleton + "' edited";
    QTest::newRow("new, No: the skeleton") << false << false << skeleton;
}

void TestLauncher::recoveredTextIsOffered()
{
    QFETCH(bool, stored);
    QFETCH(bool, yes);
    QFETCH(QString, opened);
    // leaveRecoveryFile() writes NORV.INC, NORV.EXE and the copy into the current folder, so it
    // needs a working folder of its own.
    const WorkDir dir;
    if (stored)
        QVERIFY(m_file->put(QStringLiteral("JOINGAME"), Stored));
    const QString left = leaveRecoveryFile(*m_launcher, QStringLiteral("JOINGAME"), "' edited");
    QVERIFY(!left.isEmpty());
    // A command that ended took its file away; one killed during the run leaves it.
    QCOMPARE(recoveryFiles(), QStringList());
    // The same file name in the recovery folder, as if the editor had been killed during the run.
    const QString place = recoveryDir() + '/' + QFileInfo(left).fileName();
    QVERIFY(QFile::copy(left, place));
    // When that editor saved it, as the question tells.
    QFile placed(place);
    // Opened for writing because setFileTime() works on an open file, and setting the time needs
    // write access.
    QVERIFY(placed.open(QIODevice::ReadWrite));
    // A fixed time gives the question a fixed text; the 7 seconds must appear as "07".
    QVERIFY(placed.setFileTime(
        QDateTime(QDate(2026, 12, 30), QTime(23, 59, 7)), QFileDevice::FileModificationTime));
    placed.close();

    QString question, title;
    QMessageBox::StandardButtons buttons;
    const ModalAnswer box("QMessageBox", [&](QWidget *w) {
        auto *b = static_cast<QMessageBox *>(w);
        question = b->text();
        title = b->windowTitle();
        buttons = b->standardButtons();
        b->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    Seen seen;
    QStringList filesWhileOpen;
    const ModalAnswer editor("frmScript", [&](QWidget *w) {
        auto *f = static_cast<frmScript *>(w);
        seen = { true, f->lblName->text(), f->txtCode->text(), f->windowTitle(), f->isModal() };
        // Listed while the editor is still open, since after Cancel the folder is empty for Yes
        // and No alike.
        filesWhileOpen = recoveryFiles();
        QTest::mouseClick(f->btnCancel, Qt::LeftButton);
    });
    const auto prompt = answerPrompt(QStringLiteral("JOINGAME"));
    QTest::mouseClick(m_launcher->EditScript, Qt::LeftButton);

    QVERIFY(box.answered());
    QCOMPARE(question,
        QStringLiteral("The editor of \"JOINGAME\" ended unexpectedly while compiling, on "
                       "2026-12-30 at 23:59:07. Open the text it was editing instead of the "
                       "stored one?"));
    QCOMPARE(title, Title);
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(seen.opened);
    QCOMPARE(seen.text, opened);
    // Yes keeps the file until the editor ends; No drops it at once.
    QCOMPARE(filesWhileOpen.size(), yes ? 1 : 0);
    QCOMPARE(recoveryFiles(), QStringList());
    // Yes puts the recovered text into the editor but does not store it: after Cancel a new script
    // still has no row.
    QCOMPARE(m_file->rows(), stored ? 1 : 0);

    // Asked once: the next opening shows the stored text.
    const ModalAnswer noBox("QMessageBox", [](QWidget *w) { w->close(); });
    // The second opening has its own handlers, so `again` and `noBox` speak for that opening
    // alone, apart from what `editor` and `box` recorded for the first.
    const ModalAnswer again("frmScript", [&](QWidget *w) {
        auto *f = static_cast<frmScript *>(w);
        seen.text = f->txtCode->text();
        QTest::mouseClick(f->btnCancel, Qt::LeftButton);
    });
    const auto prompt2 = answerPrompt(QStringLiteral("JOINGAME"));
    QTest::mouseClick(m_launcher->EditScript, Qt::LeftButton);
    QVERIFY(again.answered());
    QVERIFY(!noBox.answered());
    QCOMPARE(seen.text, stored ? Stored : QStringLiteral("SUB Main(Player AS LONG)\r\nEND SUB"));
}

void TestLauncher::recoveryOnlyForItsOwnScript_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("another script") << "another script";
    QTest::newRow("the same name in another database") << "another database";
    QTest::newRow("another script's file holding it") << "another file";
    QTest::newRow("an editor compiling it right now") << "locked";
}

void TestLauncher::recoveryOnlyForItsOwnScript()
{
    QFETCH(QString, situation);
    const WorkDir dir;
    QVERIFY(m_file->put(QStringLiteral("JOINGAME"), Stored));
    QVERIFY(m_file->put(QStringLiteral("OTHER"), QStringLiteral("other")));
    // Every situation starts from a genuine recovery file of JOINGAME in the launcher's own
    // database; what differs is where it is put and who opens what.
    const QString left = leaveRecoveryFile(*m_launcher, QStringLiteral("JOINGAME"), "' edited");
    QVERIFY(!left.isEmpty());
    QString place = recoveryDir() + '/' + QFileInfo(left).fileName();
    QString opens = QStringLiteral("JOINGAME");
    if (situation == "another script") {
        opens = QStringLiteral("OTHER");
    } else if (situation == "another file") {
        // OTHER's own file name, holding what JOINGAME's editor left.
        const QString other = leaveRecoveryFile(*m_launcher, QStringLiteral("OTHER"), "x");
        QVERIFY(!other.isEmpty());
        // Two scripts must have two file names, otherwise the copy below would be no different
        // from JOINGAME's own file.
        QVERIFY(QFileInfo(other).fileName() != QFileInfo(left).fileName());
        // The name now fits OTHER, while the content copied below is still JOINGAME's, so a
        // launcher that went by the file name alone would offer the wrong text.
        place = recoveryDir() + '/' + QFileInfo(other).fileName();
        opens = QStringLiteral("OTHER");
    }
    QVERIFY(QFile::copy(left, place));
    // Made in every situation but taken in one. There the script, the database and the file all
    // match, and the held lock is what keeps the text from being offered. tryLock(0) does not
    // wait, and the lock is held until the test ends.
    QLockFile lock(place + ".lock");
    if (situation == "locked")
        QVERIFY(lock.tryLock(0));

    ScriptFile otherFile;
    std::unique_ptr<ScriptTable> otherTable;
    // Declared after the table and the file it depends on, so it is destroyed before them when the
    // test ends.
    std::unique_ptr<TervaleScriptEditor> otherLauncher;
    TervaleScriptEditor *launcher = m_launcher.get();
    if (situation == "another database") {
        QString error;
        otherTable = ScriptTable::open(otherFile.path(), &error);
        QVERIFY2(otherTable, qPrintable(error));
        // The same name with another source: "there" in the editor shows that this database was
        // read and that the recovery file of the first one was passed over.
        QVERIFY(otherFile.put(QStringLiteral("JOINGAME"), QStringLiteral("there")));
        otherLauncher = std::make_unique<TervaleScriptEditor>(*otherTable);
        otherLauncher->show();
        launcher = otherLauncher.get();
    }

    // Closes a question that should not come, so that a wrong offer fails the test below instead
    // of blocking it.
    const ModalAnswer noBox("QMessageBox", [](QWidget *w) { w->close(); });
    QString text;
    const ModalAnswer editor("frmScript", [&](QWidget *w) {
        auto *f = static_cast<frmScript *>(w);
        text = f->txtCode->text();
        QTest::mouseClick(f->btnCancel, Qt::LeftButton);
    });
    const auto prompt = answerPrompt(opens);
    QTest::mouseClick(launcher->EditScript, Qt::LeftButton);

    QVERIFY(editor.answered());
    QVERIFY(!noBox.answered());
    // The stored text is expected in each case: "there" from the other database, "other" for both
    // situations that open OTHER, and Stored for the locked one.
    QCOMPARE(text,
        situation == "another database" ? QStringLiteral("there")
            : opens == "OTHER"          ? QStringLiteral("other")
                                        : Stored);
    // Not offered, and not taken away: it is still there for its own script.
    QVERIFY(QFile::exists(place));
}

// A source an older tool wrote in Windows-1252 opens with every byte as its character, and the
// editor says so once, before it shows it.
void TestLauncher::sourceInTheCodePageIsToldOnce()
{
    // The bytes are bound as they are and cast to text, which puts a text into the table that is
    // not valid UTF-8: E9 would have to be followed by continuation bytes, and here a space
    // follows.
    QVERIFY(
        m_file->exec(QStringLiteral("INSERT INTO Scripts VALUES ('OLD', CAST(? AS TEXT), X'01')"),
            { QByteArray("PRINT \"caf\xe9 \x80\x81\"") }));
    QStringList texts, titles;
    // Takes every box and not just the first, so that a message shown twice would make the lists
    // two long and fail the comparisons with one entry.
    const ModalAnswer boxes(
        "QMessageBox",
        [&](QWidget *w) {
            auto *b = static_cast<QMessageBox *>(w);
            texts << b->text();
            titles << b->windowTitle();
            b->button(QMessageBox::Ok)->click();
        },
        ModalAnswer::Every);
    QString opened;
    const ModalAnswer editor("frmScript", [&](QWidget *w) {
        auto *f = static_cast<frmScript *>(w);
        opened = f->txtCode->text();
        QTest::mouseClick(f->btnCancel, Qt::LeftButton);
    });
    const auto prompt = answerPrompt(QStringLiteral("OLD"));
    QTest::mouseClick(m_launcher->EditScript, Qt::LeftButton);
    QVERIFY(editor.answered());
    // Byte E9 is U+00E9 and byte 80 is the euro sign, U+20AC. Byte 81 has no character in
    // Windows-1252 and comes through as U+0081, so it is neither dropped nor replaced.
    QCOMPARE(opened, QString::fromUtf16(u"PRINT \"caf\u00E9 \u20AC\u0081\""));
    QCOMPARE(titles, QStringList { Title });
    QCOMPARE(texts,
        QStringList { QStringLiteral("The stored source of \"OLD\" is not UTF-8 text; it was read "
                                     "as Windows-1252, one character per byte, so that nothing "
                                     "of it is lost. Ok stores it back as UTF-8 text.") });
}

QTEST_MAIN(TestLauncher)
#include "tst_launcher.moc"

/*
 * Drives the script editor dialog through its widgets with simulated keys, clicks and clipboard,
 * and checks the look, the message boxes, the undo steps and the rows left in the script table.
 * Each test works on a fresh ScriptFile holding two scripts, with a ScriptTable opened on the same
 * path. The editor writes through the table, while the checks read the file object directly, so a
 * result is not judged by the editor's own view of it. Message boxes run their own event loop, so
 * a ModalAnswer has to be in place before the key or click that brings one up.
 */
#include "codebox.h"
#include "frmscript.h"
#include "modalanswer.h"
#include "scriptfile.h"
#include "scripttable.h"
#include "workdir.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Qt Test runs init and cleanup around every test and every data row, so no row sees what an
// earlier one deleted. A slot ending in _data supplies the rows for the slot of the same name
// without that ending.
class TestFrmScript : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void design();
    void tabTypesThreeSpaces_data();
    void tabTypesThreeSpaces();
    void enterIsALineBreak();
    void escThenNoKeepsEverything_data();
    void escThenNoKeepsEverything();
    void escThenEnterDeletesTheScript();
    void clearYes_data();
    void clearYes();
    void clearThatFailsKeepsTheEditorOpen();
    void cancelClosesSilently_data();
    void cancelClosesSilently();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void undoSteps_data();
    void undoSteps();

private:
    // An editor open on `name` and `source`, as the launcher leaves it.
    std::unique_ptr<frmScript> openEditor(const QString &name, const QString &source);

    // Declared before the table, so that even without cleanup the table would be destroyed first.
    std::unique_ptr<ScriptFile> m_file;
    // An editor is built on a reference to this table, so it must outlive every editor a test
    // opens. The editors are locals of the tests and are gone by the time cleanup runs.
    std::unique_ptr<ScriptTable> m_table;
};

namespace {

// Expected word for word both after Esc and after the Clear button, so the two ways in must ask
// the same question.
const QString ClearQuestion = QStringLiteral(
    "This will clear the current script from the server-- are you sure you wish to continue?");
const QString Title = QStringLiteral("The Tervale Classic Server");
// Holds a tab and CRLF line breaks on purpose: the tests compare the box's text with it exactly,
// so loading must neither expand the tab nor change the line ends.
const QString Source = QStringLiteral("SUB Main(Player AS LONG)\r\n\tSAY 1\r\nEND SUB");

// Types `text` into `w` as the keyboard does, each key at `time` (ms), one later than the last.
void typeAt(QWidget *w, const QString &text, ulong &time)
{
    for (const QChar c : text) {
        // The key code is unknown and only the text is filled in, so the box has to take the
        // character from the event's text.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        // An explicit timestamp lets a test stage a pause without waiting. The counter is the
        // caller's, so the next action continues from the last key's time.
        press.setTimestamp(++time);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        release.setTimestamp(time);
        QApplication::sendEvent(w, &release);
    }
}

} // namespace

// If a check here fails, Qt Test skips the test itself, so the tests may take m_table and both
// rows for granted.
void TestFrmScript::init()
{
    m_file = std::make_unique<ScriptFile>();
    QString error;
    m_table = ScriptTable::open(m_file->path(), &error);
    QVERIFY2(m_table, qPrintable(error));
    QVERIFY(m_file->put(QStringLiteral("JOINGAME"), Source));
    // A bystander row: it shows that deleting one script leaves the others alone, and it makes the
    // starting count 2.
    QVERIFY(m_file->put(QStringLiteral("OTHER"), QStringLiteral("x")));
}

void TestFrmScript::cleanup()
{
    // The table was opened on the file's path, so it is let go before the file object.
    m_table.reset();
    m_file.reset();
}

// Name and source are put straight into the widgets and nothing is stored, so a test can open the
// editor on a name that has no row, or on text that differs from the stored one.
std::unique_ptr<frmScript> TestFrmScript::openEditor(const QString &name, const QString &source)
{
    auto editor = std::make_unique<frmScript>(*m_table);
    editor->lblName->setText(name);
    editor->txtCode->setText(source);
    editor->show();
    return editor;
}

void TestFrmScript::design()
{
    const auto editor = openEditor(QStringLiteral("JOINGAME"), Source);
    QCOMPARE(editor->windowTitle(), QStringLiteral("The Tervale Online Classic [Editing Script]"));
    const Qt::WindowFlags flags = editor->windowFlags();
    QVERIFY(!(flags
        & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowMaximizeButtonHint)));
    QVERIFY(flags & Qt::WindowTitleHint);
    // Equal minimum and maximum sizes mean that the window cannot be resized.
    QCOMPARE(editor->minimumSize(), QSize(557, 414));
    QCOMPARE(editor->maximumSize(), QSize(557, 414));
    QCOMPARE(editor->palette().color(QPalette::Window), QColor(171, 171, 171));

    // The code box first and focused; then Ok, Cancel, Clear, TEST; the labels never.
    QCOMPARE(editor->focusWidget(), editor->txtCode);
    QStringList order;
    QWidget *w = editor->txtCode;
    // The focus chain is a ring, so the walk ends when it is back at the code box. Widgets that
    // Tab does not stop at are left out of the list but still stepped through.
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != editor->txtCode);
    QCOMPARE(order, QStringList({ "txtCode", "btnOk", "btnCancel", "btnClear", "btntest" }));
    QCOMPARE(editor->Label1->focusPolicy(), Qt::NoFocus);
    QCOMPARE(editor->lblName->focusPolicy(), Qt::NoFocus);
    // In a dialog, a default button would take an Enter meant for something else, so no button may
    // be one or become one by having the focus.
    for (QPushButton *b : editor->findChildren<QPushButton *>())
        QVERIFY2(!b->autoDefault() && !b->isDefault(), qPrintable(b->objectName()));

    QCOMPARE(editor->txtCode->backColor(), QColor(0, 0, 0));
    QCOMPARE(editor->txtCode->foreColor(), QColor(0, 255, 0));
    QCOMPARE(editor->txtCode->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(editor->txtCode->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(editor->txtCode->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    const QPalette code = editor->txtCode->palette();
    // The editor's window is inactive while a message box is over it; with equal colours a
    // selected line looks the same then.
    QCOMPARE(code.color(QPalette::Inactive, QPalette::Highlight),
        code.color(QPalette::Active, QPalette::Highlight));
    QCOMPARE(editor->lblName->palette().color(QPalette::Window), QColor(0, 0, 0));
    QCOMPARE(editor->lblName->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(editor->Label1->text(), QStringLiteral("Name:"));
    QCOMPARE(editor->btntest->palette().color(QPalette::Button), QColor(171, 171, 171));
    QCOMPARE(editor->txtCode->font().pointSizeF(), 9.0);
    QCOMPARE(editor->lblName->font().pointSizeF(), 9.75);
    QVERIFY(editor->lblName->font().bold() && editor->Label1->font().bold()
        && editor->btntest->font().bold());
    // QFontInfo tells about the font really found on the system, not the one asked for, so a
    // proportional substitute fails here.
    QVERIFY(QFontInfo(editor->txtCode->font()).fixedPitch());
    // A name is shown as typed, not read as markup.
    editor->lblName->setText(QStringLiteral("<b>X</b>"));
    QCOMPARE(editor->lblName->textFormat(), Qt::PlainText);
}

void TestFrmScript::tabTypesThreeSpaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("expected");

    QTest::newRow("at the caret") << "ab" << 1 << 0 << "a   b";
    QTest::newRow("at the end") << "ab\r\n" << 4 << 0 << "ab\r\n   ";
    QTest::newRow("over a selection in a line") << "abcd" << 1 << 2 << "a   d";
    // Each CRLF counts as two characters: from 1, a length of 7 covers "b", CRLF, "cd", CRLF,
    // which leaves "a" and "ef" around the spaces.
    QTest::newRow("over several lines") << "ab\r\ncd\r\nef" << 1 << 7 << "a   ef";
    QTest::newRow("over everything") << "ab\r\ncd" << 0 << 6 << "   ";
    QTest::newRow("tabs already there stay") << "\tx" << 2 << 0 << "\tx   ";
}

void TestFrmScript::tabTypesThreeSpaces()
{
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, expected);
    const auto editor = openEditor(QStringLiteral("JOINGAME"), text);
    // The start is set before the length, so the length counts from the new start.
    editor->txtCode->setSelStart(selStart);
    editor->txtCode->setSelLength(selLength);
    QTest::keyClick(editor->txtCode, Qt::Key_Tab);
    QCOMPARE(editor->txtCode->text(), expected);
    // The caret stands after the spaces, and the focus stays in the box.
    QCOMPARE(editor->txtCode->selStart(), selStart + 3);
    QCOMPARE(editor->txtCode->selLength(), 0);
    QCOMPARE(editor->focusWidget(), editor->txtCode);
}

void TestFrmScript::enterIsALineBreak()
{
    const auto editor = openEditor(QStringLiteral("JOINGAME"), QStringLiteral("ab"));
    editor->txtCode->setSelStart(1);
    // No box is expected. Should one appear, closing it lets the test go on and fail on answered()
    // instead of hanging in the box's event loop.
    const ModalAnswer noBox("QMessageBox", [](QWidget *box) { box->close(); });
    QTest::keyClick(editor->txtCode, Qt::Key_Return);
    QTest::keyClicks(editor->txtCode, QStringLiteral("x"));
    QCOMPARE(editor->txtCode->text(), QStringLiteral("a\r\nxb"));
    QVERIFY(editor->isVisible());
    QVERIFY(!noBox.answered());
}

void TestFrmScript::escThenNoKeepsEverything_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("in the code box") << "txtCode";
    QTest::newRow("on a button") << "btnOk";
}

void TestFrmScript::escThenNoKeepsEverything()
{
    QFETCH(QString, where);
    const auto editor = openEditor(QStringLiteral("JOINGAME"), Source);
    // The edit makes the box differ from the stored source, so the checks below can tell text kept
    // in the editor from text written to the table.
    QTest::keyClicks(editor->txtCode, QStringLiteral("edited "));
    const QString edited = editor->txtCode->text();

    QString text, title;
    QMessageBox::StandardButtons buttons;
    // The starting values here and for the icon differ from the expected ones, so the checks
    // cannot pass on values the handler never set.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::Icon icon = QMessageBox::Warning;
    const ModalAnswer answer("QMessageBox", [&](QWidget *w) {
        auto *box = static_cast<QMessageBox *>(w);
        text = box->text();
        title = box->windowTitle();
        buttons = box->standardButtons();
        defaultButton = box->standardButton(box->defaultButton());
        icon = box->icon();
        box->button(QMessageBox::No)->click();
    });
    // The widget is looked up by its object name, the value in the data row.
    QTest::keyClick(editor->findChild<QWidget *>(where), Qt::Key_Escape);

    QVERIFY(answer.answered());
    QCOMPARE(text, ClearQuestion);
    QCOMPARE(title, Title);
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(defaultButton, QMessageBox::Yes);
    QCOMPARE(icon, QMessageBox::NoIcon);
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->lblName->text(), QStringLiteral("JOINGAME"));
    QCOMPARE(editor->txtCode->text(), edited);
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(Source));
}

void TestFrmScript::escThenEnterDeletesTheScript()
{
    const auto editor = openEditor(QStringLiteral("JOINGAME"), Source);
    // Return goes to the box itself and not to a button, so the default button, Yes, has to be the
    // one that takes it.
    const ModalAnswer answer(
        "QMessageBox", [](QWidget *box) { QTest::keyClick(box, Qt::Key_Return); });
    QTest::keyClick(editor->txtCode, Qt::Key_Escape);

    QVERIFY(answer.answered());
    QVERIFY(!editor->isVisible());
    // No value at all means that the row is gone, which is different from a row with an empty
    // source.
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), std::nullopt);
    QCOMPARE(m_file->source(QStringLiteral("OTHER")), QVariant(QStringLiteral("x")));
}

void TestFrmScript::clearYes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("rowsLeft");
    // Rows before: JOINGAME, OTHER, and one with an empty name.
    QTest::newRow("a stored script") << "JOINGAME" << 2;
    // Still 3 rows: nothing matches the name, and the text typed in the editor must not be stored
    // on the way out, which would make 4.
    QTest::newRow("one never stored") << "NEWSCRIPT" << 3;
    QTest::newRow("name differs in case") << "joingame" << 3;
    // A row with an empty name does exist in this test, so a plain delete by name would leave 2.
    QTest::newRow("an empty name touches nothing") << QStringLiteral("") << 3;
}

void TestFrmScript::clearYes()
{
    QFETCH(QString, name);
    QFETCH(int, rowsLeft);
    const QString empty = QStringLiteral(""); // empty, not Null
    QVERIFY(m_file->put(empty, QStringLiteral("kept")));
    const auto editor = openEditor(name, QStringLiteral("typed, never saved"));
    int boxes = 0;
    const ModalAnswer answer("QMessageBox", [&](QWidget *w) {
        ++boxes;
        static_cast<QMessageBox *>(w)->button(QMessageBox::Yes)->click();
    });
    QTest::mouseClick(editor->btnClear, Qt::LeftButton);

    QVERIFY(answer.answered());
    QVERIFY(!editor->isVisible());
    QCOMPARE(m_file->rows(), rowsLeft);
    // Only the JOINGAME row expects 2. The count alone would also fit if another script had been
    // deleted, so the named one is looked up.
    if (rowsLeft == 2)
        QCOMPARE(m_file->source(name), std::nullopt);
    QCOMPARE(m_file->source(empty), QVariant(QStringLiteral("kept")));
}

void TestFrmScript::clearThatFailsKeepsTheEditorOpen()
{
    // The editor is opened while the table is still in place, so the failure comes only with the
    // delete.
    const auto editor = openEditor(QStringLiteral("JOINGAME"), Source);
    // The table goes from under the tool: the delete cannot be done.
    QVERIFY(m_file->exec(QStringLiteral("ALTER TABLE Scripts RENAME TO Gone")));

    QString failure, title;
    // Owned by the test and not by the first handler, so it is still there to be asked after that
    // handler has returned.
    std::unique_ptr<ModalAnswer> second;
    const ModalAnswer first("QMessageBox", [&](QWidget *w) {
        // The second answer is set up before Yes is clicked, because that click leads to the
        // failure box.
        second = std::make_unique<ModalAnswer>("QMessageBox", [&](QWidget *w2) {
            auto *box = static_cast<QMessageBox *>(w2);
            failure = box->text();
            title = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        });
        static_cast<QMessageBox *>(w)->button(QMessageBox::Yes)->click();
    });
    QTest::mouseClick(editor->btnClear, Qt::LeftButton);

    QVERIFY(first.answered());
    QVERIFY(second && second->answered());
    QCOMPARE(title, Title);
    QCOMPARE(failure, m_table->lastError());
    // Without this, two empty strings would pass the comparison above.
    QVERIFY(!failure.isEmpty());
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->txtCode->text(), Source);
}

void TestFrmScript::cancelClosesSilently_data()
{
    QTest::addColumn<bool>("byCancel"); // else closed by the window manager
    QTest::newRow("Cancel") << true;
    QTest::newRow("another way") << false;
}

void TestFrmScript::cancelClosesSilently()
{
    QFETCH(bool, byCancel);
    const auto editor = openEditor(QStringLiteral("JOINGAME"), Source);
    QTest::keyClicks(editor->txtCode, QStringLiteral("lost edit"));
    // As nothing is to be asked about the lost edit, this only keeps an unexpected box from
    // blocking the test.
    const ModalAnswer noBox("QMessageBox", [](QWidget *box) { box->close(); });
    if (byCancel)
        QTest::mouseClick(editor->btnCancel, Qt::LeftButton);
    else
        editor->close();
    QVERIFY(!editor->isVisible());
    QVERIFY(!noBox.answered());
    QCOMPARE(m_file->rows(), 2);
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(Source));
}

void TestFrmScript::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message"); // the box it brings up; none for Cancel
    QTest::addColumn<bool>("closes");

    // No compiler in the working directory: TEST and Ok say so.
    QTest::newRow("Cancel") << "btnCancel" << QString() << true;
    // Answered No, Clear must leave the editor open and the script stored, so the common checks at
    // the end of the test hold for this row as well.
    QTest::newRow("Clear, answered No") << "btnClear" << ClearQuestion << false;
    QTest::newRow("TEST") << "btntest"
                          << "Unable to execute norv.exe!" << false;
    QTest::newRow("Ok") << "btnOk"
                        << "Unable to execute norv.exe!error2" << false;
}

void TestFrmScript::enterPressesTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(QString, message);
    QFETCH(bool, closes);
    // Makes the working directory one without a compiler, which the TEST and Ok rows depend on.
    const WorkDir dir;
    QTemporaryDir dataHome;
    // Set before the editor is opened, so that a recovery file goes to the temporary directory and
    // not to the user's data.
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());

    const auto editor = openEditor(QStringLiteral("JOINGAME"), Source);
    auto *pressed = editor->findChild<QPushButton *>(button);
    QVERIFY(pressed);
    pressed->setFocus();
    QString seen;
    const ModalAnswer answer("QMessageBox", [&](QWidget *w) {
        auto *box = static_cast<QMessageBox *>(w);
        seen = box->text();
        // The question offers No and gets it; a box without No, such as the failure message, gets
        // Ok.
        box->button(box->standardButtons() & QMessageBox::No ? QMessageBox::No : QMessageBox::Ok)
            ->click();
    });
    QTest::keyClick(pressed, Qt::Key_Return);

    // A null message in the data row stands for no box at all. The comparison below holds then
    // too, since the text seen stays null.
    QCOMPARE(answer.answered(), !message.isNull());
    QCOMPARE(seen, message);
    QCOMPARE(editor->isVisible(), !closes);
    QCOMPARE(editor->txtCode->text(), Source);
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(Source));
    // Pressed, not made the default: Enter in the code box is still a line break.
    for (QPushButton *b : editor->findChildren<QPushButton *>())
        QVERIFY2(!b->autoDefault() && !b->isDefault(), qPrintable(b->objectName()));
}

void TestFrmScript::undoSteps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("actions");
    // One undo per entry, newest first: typing "a", Tab and "b" gives "a   b", and the undos give
    // "a   ", then "a", then the empty start.
    QTest::addColumn<QStringList>("undone"); // the text after each undo, to the first one

    // Actions: "type:TEXT", "left", "right", "tab", "enter", "backspace", "paste:TEXT",
    // "select:START,LENGTH", "pause" (a second and a half between two keys).
    QTest::newRow("a run of typing") << "" << QStringList { "type:SUB Main" } << QStringList { "" };
    QTest::newRow("a caret move ends it")
        << "" << QStringList { "type:ab", "left", "type:c" } << QStringList { "ab", "" };
    QTest::newRow("away and back ends it too")
        << "" << QStringList { "type:ab", "left", "right", "type:c" } << QStringList { "ab", "" };
    QTest::newRow("a Tab's spaces are one step")
        << "" << QStringList { "type:a", "tab", "type:b" } << QStringList { "a   ", "a", "" };
    QTest::newRow("a paste is one step")
        << "" << QStringList { "type:a", "paste:xyz", "type:b" } << QStringList { "axyz", "a", "" };
    // The selection 1,3 of "hello" is "ell"; typing "ipp" over it gives "hippo", and a single undo
    // has to bring "hello" back.
    QTest::newRow("a replaced selection is one step, with what is typed after")
        << "hello" << QStringList { "select:1,3", "type:ipp" } << QStringList { "hello" };
    QTest::newRow("Enter is a step of its own")
        << "" << QStringList { "type:ab", "enter", "type:cd" }
        << QStringList { "ab\r\n", "ab", "" };
    // Typing "abc", Backspace and "d" gives "abd". The undos take back the "d", then the deletion,
    // then the first run of typing.
    QTest::newRow("Backspace ends it") << "" << QStringList { "type:abc", "backspace", "type:d" }
                                       << QStringList { "ab", "abc", "" };
    QTest::newRow("a pause ends it")
        << "" << QStringList { "type:ab", "pause", "type:cd" } << QStringList { "ab", "" };
}

void TestFrmScript::undoSteps()
{
    QFETCH(QString, text);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, undone);
    const auto editor = openEditor(QStringLiteral("JOINGAME"), text);
    CodeBox *box = editor->txtCode;
    box->setFocus();
    // Typing starts at the end of the loaded text unless a "select" action moves the caret.
    box->setSelStart(box->textLength());
    ulong time = 1000;
    for (const QString &action : actions) {
        // Everything after the first colon, so the text to type or paste may hold colons itself;
        // empty for actions without an argument.
        const QString arg = action.section(':', 1);
        if (action.startsWith("type:")) {
            typeAt(box, arg, time);
        } else if (action == "left" || action == "right") {
            QTest::keyClick(box, action == "left" ? Qt::Key_Left : Qt::Key_Right);
        } else if (action == "tab" || action == "enter" || action == "backspace") {
            const Qt::Key key = action == "tab" ? Qt::Key_Tab
                : action == "enter"             ? Qt::Key_Return
                                                : Qt::Key_Backspace;
            // These keys carry their control character as a keyboard's would, and they are sent by
            // hand so that they share the clock of the typed text.
            const QString typed = action == "tab" ? "\t" : action == "enter" ? "\r" : "\b";
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, typed);
            press.setTimestamp(++time);
            QApplication::sendEvent(box, &press);
        } else if (action.startsWith("paste:")) {
            QApplication::clipboard()->setText(arg);
            box->paste();
        } else if (action.startsWith("select:")) {
            box->setSelStart(arg.section(',', 0, 0).toInt());
            box->setSelLength(arg.section(',', 1).toInt());
        } else if (action == "pause") {
            // Only the clock moves on. In the pause row "b" is typed at 1002 and "c" at 2503, a
            // gap of 1501 ms.
            time += 1500;
        }
    }
    QStringList got;
    // At most one undo more than expected is made: enough for a surplus step to fail the
    // comparison, while a faulty undo stack cannot loop for ever. A step left behind by loading
    // the text would show up here as well.
    while (box->document()->isUndoAvailable() && got.size() <= undone.size()) {
        box->undo();
        got << box->text();
    }
    QCOMPARE(got, undone);
    QCOMPARE(box->text(), text);
}

// Supplies a main with a QApplication, which widgets and the clipboard need. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFrmScript)
#include "tst_frmscript.moc"

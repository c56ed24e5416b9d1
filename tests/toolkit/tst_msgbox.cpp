/*
 * Checks the message box that MsgBox puts up: its buttons, icon, text, caption, return value and
 * width. Each test sets up a ModalAnswer first and then calls MsgBox, since the callback has to
 * inspect and finish the box while that call is still running. What the callback records is
 * compared after MsgBox has returned.
 */
#include "modalanswer.h"
#include "msgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTest>

class TestMsgBox : public QObject
{
    Q_OBJECT

private slots:
    void styles_data();
    void styles();
    void wideEnoughForItsTitle_data();
    void wideEnoughForItsTitle();
};

void TestMsgBox::styles_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<bool>("titled");
    QTest::addColumn<QMessageBox::StandardButtons>("buttons");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<int>("onEnter"); // the answer of the default button
    QTest::addColumn<int>("onClose"); // the answer when the box is closed otherwise

    QTest::newRow("0: OK") << 0 << true << QMessageBox::StandardButtons(QMessageBox::Ok)
                           << QMessageBox::NoIcon << vbOK << vbOK;
    QTest::newRow("0 without a title")
        << 0 << false << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::NoIcon
        << vbOK << vbOK;
    QTest::newRow("4: Yes and No, Yes default") << 4 << true << (QMessageBox::Yes | QMessageBox::No)
                                                << QMessageBox::NoIcon << vbYes << vbNo;
    QTest::newRow("48: OK and the exclamation")
        << 48 << true << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::Warning
        << vbOK << vbOK;
    // The same two buttons as style 4, but 256 moves the default: Return now gives vbNo, while
    // closing the box gives vbNo in both rows.
    QTest::newRow("4 + 256: No default") << 4 + 256 << true << (QMessageBox::Yes | QMessageBox::No)
                                         << QMessageBox::NoIcon << vbNo << vbNo;
}

void TestMsgBox::styles()
{
    QFETCH(int, style);
    QFETCH(bool, titled);
    QFETCH(QMessageBox::StandardButtons, buttons);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(int, onEnter);
    QFETCH(int, onClose);
    // nullopt stands for a call that names no title, which is not the same as an empty one.
    const std::optional<QString> title = titled
        ? std::optional<QString>(QStringLiteral("The Tervale Classic Server"))
        : std::nullopt;

    // Each row runs twice, answered by Return and then by closing the box, so that onEnter and
    // onClose are both checked.
    for (bool enter : { true, false }) {
        QMessageBox *seen = nullptr;
        QString text, caption;
        const ModalAnswer answer("QMessageBox", [&](QWidget *w) {
            seen = static_cast<QMessageBox *>(w);
            // Text and caption are copied while the box is up, so seen is not needed after MsgBox
            // returns.
            text = seen->text();
            caption = seen->windowTitle();
            QCOMPARE(seen->standardButtons(), buttons);
            QCOMPARE(seen->icon(), icon);
            // With plain text the <b> tags are shown as typed; Qt would otherwise take them for
            // markup.
            QCOMPARE(seen->textFormat(), Qt::PlainText);
            if (enter)
                QTest::keyClick(seen, Qt::Key_Return);
            else
                seen->close();
        });
        const int got
            = MsgBox(QStringLiteral("<b>Script compiled successfully!</b>"), style, title);
        QVERIFY(answer.answered());
        QCOMPARE(text, QStringLiteral("<b>Script compiled successfully!</b>"));
        QCOMPARE(caption, titled ? *title : QStringLiteral("Project1"));
        QCOMPARE(got, enter ? onEnter : onClose);
    }
}

void TestMsgBox::wideEnoughForItsTitle_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("titled");
    QTest::newRow("OK, a short text") << 0 << "x" << true;
    QTest::newRow("exclamation") << 48 << "Error: script.log not found!" << true;
    QTest::newRow("Yes and No") << 4 << "Sure?" << true;
    QTest::newRow("the application's title") << 0 << "Script compiled successfully!" << false;
}

void TestMsgBox::wideEnoughForItsTitle()
{
    QFETCH(int, style);
    QFETCH(QString, text);
    QFETCH(bool, titled);
    const QString title = titled ? QStringLiteral("The Tervale Classic Server") : AppTitle();

    // What a window manager needs for the title bar: the caption in a bold title font, and
    // about a bar's height for each of an icon and three frame buttons.
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    // The factor 4 is the icon plus three buttons. With a height of 17 and a caption 200 wide,
    // needed is 200 + 4 * (17 + 8) = 300.
    const int needed = metrics.horizontalAdvance(title) + 4 * (metrics.height() + 8);

    int width = 0;
    const ModalAnswer answer("QMessageBox", [&](QWidget *w) {
        // The width is read before the click, which ends the box. Any button will do, as the
        // answer is not checked here.
        width = w->frameGeometry().width();
        static_cast<QMessageBox *>(w)->buttons().front()->click();
    });
    MsgBox(text, style, titled ? std::optional<QString>(title) : std::nullopt);
    QVERIFY(answer.answered());
    // Both numbers go into the failure message, so a box that is too narrow shows by how much.
    QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
}

QTEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"

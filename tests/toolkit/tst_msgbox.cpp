#include "msgbox.h"
#include "modalanswer.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

class TestMsgBox : public QObject
{
    Q_OBJECT

private slots:
    void styles_data();
    void styles();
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
    const std::optional<QString> title = titled
        ? std::optional<QString>(QStringLiteral("The Tervale Classic Server"))
        : std::nullopt;

    for (bool enter : { true, false }) {
        QMessageBox *seen = nullptr;
        QString text, caption;
        const ModalAnswer answer("QMessageBox", [&](QWidget *w) {
            seen = static_cast<QMessageBox *>(w);
            text = seen->text();
            caption = seen->windowTitle();
            QCOMPARE(seen->standardButtons(), buttons);
            QCOMPARE(seen->icon(), icon);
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

QTEST_MAIN(TestMsgBox)
#include "tst_msgbox.moc"

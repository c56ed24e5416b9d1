// Runs on a real X server (see CMakeLists.txt): what a person sees of TEST while the compiler
// runs and the thread waits for it, and of the error line under the message box.
#include "codebox.h"
#include "frmscript.h"
#include "modalanswer.h"
#include "screenshot.h"
#include "scriptfile.h"
#include "scripttable.h"
#include "workdir.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestCommandWindow : public QObject
{
    Q_OBJECT

private slots:
    void whileTheCompilerRuns();
};

void TestCommandWindow::whileTheCompilerRuns()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    for (const char *tool : { "import", "xprop" })
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
            qPrintable(QStringLiteral("%1 is needed (imagemagick, x11-utils)").arg(tool)));

    const WorkDir dir;
    // The recovery file goes to a data location of the test's own.
    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    ScriptFile file;
    QString error;
    const auto table = ScriptTable::open(file.path(), &error);
    QVERIFY2(table, qPrintable(error));

    frmScript editor(*table);
    editor.lblName->setText(QStringLiteral("JOINGAME"));
    editor.txtCode->setText(QStringLiteral("SUB Main(Player AS LONG)\r\n   x = \"oops\r\nEND SUB"));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    // A slow compiler that looks at the screen from outside while the editor waits for it,
    // then reports an error on the second line.
    QVERIFY(writeBytes("NORV.INC", "CONST Continue = 1\r\n"));
    QVERIFY(writeScript("NORV.EXE",
        QStringLiteral("sleep 1\n"
                       "import -window root during.png\n"
                       "xprop -id %1 _NET_WM_NAME WM_NAME > caption.txt\n"
                       "printf '3:String not closed\\r\\n' > \"$4\"")
            .arg(editor.winId())
            .toUtf8()));

    QImage underTheBox;
    QRect line; // the error line's row in the dialog, as far as the caret
    QString message;
    const ModalAnswer answer("QMessageBox", [&](QWidget *w) {
        auto *box = static_cast<QMessageBox *>(w);
        message = box->text();
        // Whatever the box's own loop has to paint, painted; then the screen as it is.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        underTheBox = shot(&editor);
        const QRect caret = editor.txtCode->cursorRect();
        line = QRect(editor.txtCode->viewport()->mapTo(&editor, QPoint(0, caret.top())),
            editor.txtCode->viewport()->mapTo(&editor, caret.bottomLeft()));
        box->buttons().front()->click();
    });
    QTest::mouseClick(editor.btntest, Qt::LeftButton);

    // During the run: the grey code box and the run's caption, on the screen.
    const QImage during(QStringLiteral("during.png"));
    QVERIFY2(!during.isNull(), "no screenshot was taken during the run");
    const QPoint inBox = editor.txtCode->viewport()->mapToGlobal(QPoint(
        editor.txtCode->viewport()->width() - 20, editor.txtCode->viewport()->height() - 20));
    QCOMPARE(QColor(during.pixel(inBox)), QColor(192, 192, 192));
    const QPoint inDialog = editor.mapToGlobal(QPoint(3, 400));
    QCOMPARE(QColor(during.pixel(inDialog)), QColor(171, 171, 171));
    QCOMPARE(readBytes("caption.txt"),
        QByteArray("_NET_WM_NAME(UTF8_STRING) = \"The Tervale Online [Compiling Script]\"\n"
                   "WM_NAME(STRING) = \"The Tervale Online [Compiling Script]\"\n"));

    // Under the message box: the second line marked, the first not, the box still grey.
    QCOMPARE(message, QStringLiteral("String not closed"));
    QVERIFY(!underTheBox.isNull());
    const QColor highlight = editor.txtCode->palette().color(QPalette::Active, QPalette::Highlight);
    const int y = line.center().y();
    const int left = line.left();
    const int right = line.right();
    QVERIFY2(right - left > 50, "the caret is not at the end of the selected line");
    QVERIFY2(count(underTheBox, y, left, right, highlight) > (right - left) / 2,
        "the error line is not marked on the screen");
    QCOMPARE(count(underTheBox, y - line.height(), left, right, highlight), 0);
    QCOMPARE(QColor(underTheBox.pixel(editor.txtCode->viewport()->mapTo(
                 &editor, QPoint(editor.txtCode->viewport()->width() - 20, 30)))),
        QColor(192, 192, 192));

    QCOMPARE(editor.windowTitle(), QStringLiteral("The Tervale Online [Editing Script]"));
    QCOMPARE(editor.txtCode->backColor(), QColor(255, 255, 255));
}

QTEST_MAIN(TestCommandWindow)
#include "tst_commandwindow.moc"

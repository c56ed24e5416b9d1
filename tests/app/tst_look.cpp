// Runs on a real X server with a window manager (openbox, started here): what a person sees of
// the graphical buttons and of the editor's frame, and a minimised editor coming back.
#include "codebox.h"
#include "frmscript.h"
#include "modalanswer.h"
#include "screenshot.h"
#include "scriptfile.h"
#include "scripttable.h"
#include "syscolor.h"
#include "tervalescripteditor.h"

#include <QGuiApplication>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <memory>

class TestLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void graphicalButtonsAreFlat();
    void editorFrame();
    void minimisedEditorComesBack();

private:
    QProcess m_windowManager;
};

namespace {

// What xprop says of the window's properties.
QString properties(QWidget *window, const QStringList &names)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
        QStringList { QStringLiteral("-id"), QString::number(window->winId()) } + names);
    xprop.waitForFinished();
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

bool windowManagerRunning()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
        { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") });
    xprop.waitForFinished();
    return xprop.readAllStandardOutput().contains("window id");
}

} // namespace

void TestLook::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    for (const char *tool : { "openbox", "xprop" })
        QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
            qPrintable(QStringLiteral("%1 is needed (openbox, x11-utils)").arg(tool)));
    QVERIFY2(!windowManagerRunning(), "a window manager runs already");
    m_windowManager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    QVERIFY(m_windowManager.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(windowManagerRunning(), 20000);
}

void TestLook::cleanupTestCase()
{
    m_windowManager.terminate();
    m_windowManager.waitForFinished();
}

void TestLook::graphicalButtonsAreFlat()
{
    ScriptFile file;
    QString error;
    const auto table = ScriptTable::open(file.path(), &error);
    QVERIFY2(table, qPrintable(error));
    TervaleScriptEditor launcher(*table);
    launcher.show();
    QVERIFY(QTest::qWaitForWindowExposed(&launcher));
    launcher.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&launcher));
    QPushButton *button = launcher.EditScript;
    QCOMPARE(launcher.focusWidget(), button);
    const QColor face = GetSysColor(COLOR_APPWORKSPACE);
    const QRect r = button->geometry(); // (8, 8) 353 x 33 in the launcher

    // The face in one flat colour, away from the caption: no tint, no gradient.
    QVERIFY(button->hasFocus());
    button->repaint();
    const QImage up = shot(&launcher);
    for (const QPoint &p : { QPoint(r.left() + 3, r.center().y()),
             QPoint(r.left() + 30, r.top() + 6), QPoint(r.right() - 30, r.bottom() - 6),
             QPoint(r.right() - 3, r.center().y()), QPoint(r.left() + 60, r.center().y()) })
        QCOMPARE(QColor(up.pixel(p)), face);
    // The dotted focus rectangle, half of its top row dark.
    const int dots = count(up, r.top() + 4, r.left() + 4, r.right() - 4, QColor(0, 0, 0));
    QVERIFY2(dots > (r.width() - 8) / 3, qPrintable(QString::number(dots)));
    // Raised: a light edge at the top left, a dark one at the bottom right.
    QCOMPARE(QColor(up.pixel(r.topLeft())), QColor(255, 255, 255));
    QCOMPARE(QColor(up.pixel(r.bottomRight())), QColor(0, 0, 0));

    // Pressed: sunken, the face still flat.
    button->setDown(true);
    button->repaint();
    const QImage down = shot(&launcher);
    button->setDown(false);
    QCOMPARE(QColor(down.pixel(r.topLeft())), QColor(0, 0, 0));
    QVERIFY(QColor(down.pixel(r.topLeft() + QPoint(1, 1))) != QColor(255, 255, 255));
    QCOMPARE(QColor(down.pixel(r.left() + 60, r.center().y())), face);

    // Without the focus: no rectangle.
    button->clearFocus();
    button->repaint();
    const QImage unfocused = shot(&launcher);
    QCOMPARE(count(unfocused, r.top() + 4, r.left() + 4, r.right() - 4, QColor(0, 0, 0)), 0);

    // TEST in the editor, the same.
    frmScript editor(*table, &launcher);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const QImage e = shot(&editor);
    const QRect t = editor.btntest->geometry(); // (416, 0) 105 x 33
    for (const QPoint &p : { QPoint(t.left() + 3, t.center().y()),
             QPoint(t.left() + 12, t.top() + 6), QPoint(t.right() - 12, t.bottom() - 6) })
        QCOMPARE(QColor(e.pixel(p)), face);
}

void TestLook::editorFrame()
{
    ScriptFile file;
    QString error;
    const auto table = ScriptTable::open(file.path(), &error);
    QVERIFY2(table, qPrintable(error));
    TervaleScriptEditor launcher(*table);
    launcher.show();
    QVERIFY(QTest::qWaitForWindowExposed(&launcher));
    frmScript editor(*table, &launcher);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));

    // Asked for as decorations, not only as functions: a title and a border, no menu and no
    // boxes; moved only; kept out of the task bar, and transient for the launcher.
    const QString seen = properties(&editor,
        { QStringLiteral("_MOTIF_WM_HINTS"), QStringLiteral("_NET_WM_STATE"),
            QStringLiteral("WM_TRANSIENT_FOR") });
    QVERIFY2(seen.contains(QLatin1String("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x4, 0xa, ")),
        qPrintable(seen));
    QVERIFY2(seen.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")), qPrintable(seen));
    QVERIFY2(seen.contains(QStringLiteral("window id # 0x%1").arg(launcher.winId(), 0, 16)),
        qPrintable(seen));
    // The launcher stays in the task bar.
    QVERIFY(!properties(&launcher, { QStringLiteral("_NET_WM_STATE") })
                 .contains(QLatin1String("SKIP_TASKBAR")));
    QCOMPARE(editor.windowHandle()->geometry().size(), QSize(557, 414));
}

void TestLook::minimisedEditorComesBack()
{
    ScriptFile file;
    QString error;
    const auto table = ScriptTable::open(file.path(), &error);
    QVERIFY2(table, qPrintable(error));
    TervaleScriptEditor launcher(*table);
    launcher.show();
    QVERIFY(QTest::qWaitForWindowExposed(&launcher));

    bool minimised = false, back = false;
    QColor testFace;
    const ModalAnswer answer("frmScript", [&](QWidget *w) {
        auto *editor = static_cast<frmScript *>(w);
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        // The window manager's minimise, as its box or menu asks for it.
        editor->windowHandle()->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(editor->isMinimized(), 10000);
        minimised = true;
        // The launcher restored, as from the task bar.
        launcher.windowHandle()->showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(!editor->isMinimized() && !launcher.isMinimized(), 10000);
        // Shown again on the screen, as it is painted after its restoring.
        const QPoint inTest(editor->btntest->geometry().left() + 3, 16);
        QTRY_COMPARE_WITH_TIMEOUT(
            QColor(shot(editor).pixel(inTest)), GetSysColor(COLOR_APPWORKSPACE), 10000);
        testFace = QColor(shot(editor).pixel(inTest));
        back = true;
        editor->btnCancel->click();
    });
    const ModalAnswer prompt("QInputDialog", [](QWidget *w) {
        auto *field = w->findChild<QLineEdit *>();
        field->insert(QStringLiteral("JOINGAME"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    QTest::mouseClick(launcher.EditScript, Qt::LeftButton);
    QVERIFY(prompt.answered());
    QVERIFY(answer.answered());
    QVERIFY(minimised);
    QVERIFY(back);
    QCOMPARE(testFace, GetSysColor(COLOR_APPWORKSPACE));
}

QTEST_MAIN(TestLook)
#include "tst_look.moc"

// Runs on a real X server (see CMakeLists.txt): what a person sees of the two windows.
#include "codebox.h"
#include "frmscript.h"
#include "screenshot.h"
#include "scriptfile.h"
#include "scripttable.h"
#include "tervalescripteditor.h"

#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    void placesAndSizes();
};

void TestWindows::placesAndSizes()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ScriptFile file;
    QString error;
    const auto table = ScriptTable::open(file.path(), &error);
    QVERIFY2(table, qPrintable(error));

    TervaleScriptEditor launcher(*table);
    launcher.show();
    QVERIFY(QTest::qWaitForWindowExposed(&launcher));
    QCOMPARE(launcher.windowHandle()->geometry().size(), QSize(369, 49));
    QCOMPARE(launcher.EditScript->geometry(), QRect(8, 8, 353, 33));
    QCOMPARE(launcher.focusWidget(), launcher.EditScript);
    const QImage l = shot(&launcher);
    QCOMPARE(l.size(), QSize(369, 49));
    QCOMPARE(QColor(l.pixel(3, 3)), QColor(64, 64, 64)); // the margin
    QCOMPARE(QColor(l.pixel(365, 45)), QColor(64, 64, 64));
    // The button is drawn in the application-workspace grey, not the style's own colour.
    const QColor face(l.pixel(30, 24));
    QVERIFY2(
        qAbs(face.red() - 171) <= 16 && face.red() == face.green() && face.green() == face.blue(),
        qPrintable(face.name()));

    frmScript editor(*table, &launcher);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QCOMPARE(editor.windowHandle()->geometry().size(), QSize(557, 414));
    QCOMPARE(editor.txtCode->geometry(), QRect(8, 32, 545, 337));
    QCOMPARE(editor.windowHandle()->minimumSize(), QSize(557, 414));
    QCOMPARE(editor.windowHandle()->maximumSize(), QSize(557, 414));
    const QImage e = shot(&editor);
    QCOMPARE(e.size(), QSize(557, 414));
    QCOMPARE(QColor(e.pixel(3, 400)), QColor(171, 171, 171)); // the dialog's background
    QCOMPARE(QColor(e.pixel(200, 150)), QColor(0, 0, 0)); // inside the empty code box
    // Centred on the screen, give or take the frame.
    const QRect screen = editor.screen()->geometry();
    QVERIFY(qAbs(editor.geometry().center().x() - screen.center().x()) <= 20);
    QVERIFY(qAbs(editor.geometry().center().y() - screen.center().y()) <= 40);
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"

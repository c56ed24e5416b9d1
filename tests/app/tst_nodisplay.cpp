/*
 * Starts the built editor as a child process with no usable display and checks that it explains
 * itself and exits with code 1. Each data row gives the arguments, the display name and the reason
 * expected in the message, and the test body runs once per row in a fresh temporary directory.
 */
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

// The window started where there is no display, as over SSH: the real program, run without
// DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM.
class TestNoDisplay : public QObject
{
    Q_OBJECT

private slots:
    void toldInsteadOfAbort_data();
    void toldInsteadOfAbort();
};

void TestNoDisplay::toldInsteadOfAbort_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display"); // empty: not set
    QTest::addColumn<QByteArray>("why");

    const QByteArray unset = "DISPLAY and WAYLAND_DISPLAY are not set";
    QTest::newRow("no arguments") << QStringList() << QString() << unset;
    QTest::newRow("--quiet without a command") << QStringList { "--quiet" } << QString() << unset;
    QTest::newRow("-C") << QStringList { "-C", "." } << QString() << unset;
    // Named, but nothing listens there: the toolkit's own failure, told the same way.
    QTest::newRow("unreachable display")
        << QStringList() << QStringLiteral(":4711") << QByteArray("none could be opened");
}

void TestNoDisplay::toldInsteadOfAbort()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(QByteArray, why);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Any of these inherited from the caller would change the case: QT_QPA_PLATFORM=offscreen, for
    // one, needs no display at all.
    for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(TERVALE_EDITOR), arguments);
    QVERIFY(p.waitForFinished(-1));
    const QByteArray err = p.readAllStandardError();
    // An abort ends the process by a signal, which QProcess reports as CrashExit; the exit code
    // means something only after a normal exit.
    QVERIFY2(p.exitStatus() == QProcess::NormalExit, err.constData());
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    const QByteArray told = "tervale-script-editor: the window needs a display, and " + why
        + ".\nThe commands list, export, import and recompile work without one: see "
          "'tervale-script-editor --help'.\n";
    // Only the end is compared, so lines printed earlier, such as the toolkit's own about ":4711",
    // do not matter.
    QVERIFY2(err.endsWith(told), err.constData());
    // Before anything else: no database made.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Makes a QCoreApplication, so the test itself runs without a display.
QTEST_GUILESS_MAIN(TestNoDisplay)
#include "tst_nodisplay.moc"

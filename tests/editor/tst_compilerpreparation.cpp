// TEST while Wine prepares a fresh prefix: the editor's busy box, in the editor's compiler
// session. Wine here is a stand-in whose preparation waits for the test, and whose loader runs
// the team's stand-in compiler, so that what the box shows can be looked at while it is up.
#include "codebox.h"
#include "compilerpreparation.h"
#include "compilersession.h"
#include "frmscript.h"
#include "modalanswer.h"
#include "scriptfile.h"
#include "scripttable.h"
#include "workdir.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// The head of a Windows program for x86-64: what makes the command interpreter go to Wine.
QByteArray windowsProgram()
{
    QByteArray bytes(0x40, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = 0x40;
    return bytes + QByteArray("PE\0\0\x64\x86", 6) + QByteArray(200, '\0');
}

// Wine's 64-bit loader as a script: "wineboot" waits until the file "go" is there, makes
// "booted" and ends with the status that "boot-status" holds; a program is run as the stand-in
// compiler.
bool putWine(const QString &dir)
{
    const QByteArray work = QDir::currentPath().toUtf8();
    return QDir().mkdir(dir)
        && writeScript(dir + "/wine64",
            "if [ \"$1\" = wineboot ]; then\n"
            "  while [ ! -e '"
                + work + "/go' ]; do sleep 0.02; done\n  : > '" + work + "/booted'\n  exit $(cat '"
                + work + "/boot-status')\nfi\nshift\nexec '" NORV_STANDIN "' \"$@\"");
}

struct Seen
{
    QString text;
    QString title;
    bool busy = false; // a bar without an end
    QString caption; // the editor's, behind the box
};

} // namespace

class TestCompilerPreparation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstTest_data();
    void firstTest();

private:
    QTemporaryDir m_dataHome;
};

void TestCompilerPreparation::initTestCase()
{
    QVERIFY(m_dataHome.isValid());
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
}

void TestCompilerPreparation::firstTest_data()
{
    QTest::addColumn<bool>("slow"); // else the preparation has ended before TEST
    QTest::addColumn<int>("bootStatus");
    QTest::addColumn<QString>("message"); // "PREFIX" stands for the prefix's path

    QTest::newRow("slow") << true << 0 << "Script compiled successfully!";
    QTest::newRow("ended before TEST: no box") << false << 0 << "Script compiled successfully!";
    QTest::newRow("slow, and Wine cannot prepare the prefix")
        << true << 3
        << "Unable to execute norv.exe!\nWine could not prepare its prefix PREFIX: wineboot "
           "ended with status 3 (\"wine wineboot -i\" in a terminal says why)";
}

// The box says what the run waits for, with a busy bar, until the preparation has ended; then
// the run goes on as ever, or stops as one that could not start, saying why.
void TestCompilerPreparation::firstTest()
{
    QFETCH(bool, slow);
    QFETCH(int, bootStatus);
    QFETCH(QString, message);

    WorkDir dir;
    QVERIFY(writeBytes("NORV.EXE", windowsProgram()));
    QVERIFY(writeBytes("NORV.INC", "CONST Continue = 1\r\n"));
    QVERIFY(writeBytes("boot-status", QByteArray::number(bootStatus)));
    QVERIFY(putWine(dir.path() + "/wine"));
    if (!slow)
        QVERIFY(writeBytes("go", ""));
    const QString prefix = dir.path() + "/prefix";
    qputenv("TERVALE_WINE_PATH", (dir.path() + "/wine").toUtf8());
    qputenv("WINEPREFIX", prefix.toUtf8());
    const auto restore = qScopeGuard([] {
        qunsetenv("TERVALE_WINE_PATH");
        qunsetenv("WINEPREFIX");
    });

    ScriptFile file;
    QString error;
    const std::unique_ptr<ScriptTable> table = ScriptTable::open(file.path(), &error);
    QVERIFY2(table, qPrintable(error));
    const CompilerSession session(ShowCompilerPreparation); // as the editor's start holds it
    if (!slow) // the preparation that the session began has ended
        QTRY_VERIFY(QFile::exists("booted"));

    frmScript editor(*table);
    editor.lblName->setText(QStringLiteral("JOINGAME"));
    editor.txtCode->setText(QStringLiteral("SUB Main(Player AS LONG)\r\nEND SUB"));
    editor.show();
    QList<Seen> boxes;
    ModalAnswer busy("QDialog", [&boxes, &editor](QWidget *w) {
        if (w->objectName() != "BusyBox")
            return;
        const auto *bar = w->findChild<QProgressBar *>();
        const auto *label = w->findChild<QLabel *>();
        boxes << Seen { label ? label->text() : QString(), w->windowTitle(),
            bar && bar->minimum() == 0 && bar->maximum() == 0, editor.windowTitle() };
        w->close(); // stays: only the preparation's end takes it away
        QVERIFY(writeBytes("go", ""));
    });
    QStringList messages;
    ModalAnswer answer(
        "QMessageBox",
        [&messages](QWidget *w) {
            auto *box = static_cast<QMessageBox *>(w);
            messages << box->text();
            box->buttons().front()->click();
        },
        ModalAnswer::Every);
    QTest::mouseClick(editor.btntest, Qt::LeftButton);

    if (slow) {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text, QStringLiteral("Preparing Wine for the first compile\u2026"));
        QCOMPARE(boxes[0].title, QStringLiteral("The Tervale Classic Server"));
        QVERIFY(boxes[0].busy);
        QCOMPARE(boxes[0].caption, QStringLiteral("The Tervale Online [Compiling Script]"));
    } else {
        QCOMPARE(boxes.size(), 0);
    }
    QCOMPARE(messages, QStringList { QString(message).replace("PREFIX", prefix) });
    QVERIFY(!QFile::exists("COMPILE.BAT"));
}

QTEST_MAIN(TestCompilerPreparation)
#include "tst_compilerpreparation.moc"

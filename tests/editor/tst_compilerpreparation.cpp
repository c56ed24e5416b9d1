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
#include "wineprocesses.h"
#include "workdir.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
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

// Wine's 64-bit loader as a script: "wineboot" adds a line to "boots", waits until the file "go"
// is there, makes "booted" and ends with the status that "boot-status" holds; a program is run
// as the stand-in compiler.
bool putWine(const QString &dir)
{
    const QByteArray work = QDir::currentPath().toUtf8();
    return QDir().mkdir(dir)
        && writeScript(dir + "/wine64",
            "if [ \"$1\" = wineboot ]; then\n  echo >> '" + work
                + "/boots'\n"
                  "  while [ ! -e '"
                + work + "/go' ]; do sleep 0.02; done\n  : > '" + work + "/booted'\n  exit $(cat '"
                + work + "/boot-status')\nfi\nshift\nexec '" NORV_STANDIN "' \"$@\"");
}

// A Windows "NORV.EXE" in the work directory, and the stand-in Wine for it in the environment,
// with a fresh prefix of the work directory's; until the end of the test.
struct StandInWine
{
    QString prefix = QDir::currentPath() + "/prefix";
    bool ready = writeBytes("NORV.EXE", windowsProgram())
        && writeBytes("NORV.INC", "CONST Continue = 1\r\n")
        && putWine(QDir::currentPath() + "/wine");
    StandInWine(int bootStatus)
    {
        ready = ready && writeBytes("boot-status", QByteArray::number(bootStatus));
        qputenv("TERVALE_WINE_PATH", (QDir::currentPath() + "/wine").toUtf8());
        qputenv("WINEPREFIX", prefix.toUtf8());
    }
    ~StandInWine()
    {
        qunsetenv("TERVALE_WINE_PATH");
        qunsetenv("WINEPREFIX");
    }
};

struct Seen
{
    QString text;
    QString title;
    bool busy = false; // a bar without an end
    QString caption; // the editor's, behind the box
};

// The editor of a script, shown, with its one line of source.
void showEditor(frmScript &editor)
{
    editor.lblName->setText(QStringLiteral("JOINGAME"));
    editor.txtCode->setText(QStringLiteral("SUB Main(Player AS LONG)\r\nEND SUB"));
    editor.show();
}

// Every message box that comes up while it lives: its text noted, its first button clicked.
ModalAnswer noteMessages(QStringList &messages)
{
    return ModalAnswer(
        "QMessageBox",
        [&messages](QWidget *w) {
            auto *box = static_cast<QMessageBox *>(w);
            messages << box->text();
            box->buttons().front()->click();
        },
        ModalAnswer::Every);
}

} // namespace

class TestCompilerPreparation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstTest_data();
    void firstTest();
    void preparationEndedWhenTooLong();

private:
    QTemporaryDir m_dataHome;
    QTemporaryDir m_configHome;
};

void TestCompilerPreparation::initTestCase()
{
    QVERIFY(m_dataHome.isValid());
    QVERIFY(m_configHome.isValid());
    qputenv("XDG_DATA_HOME", m_dataHome.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_configHome.path().toUtf8());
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
    const StandInWine wine(bootStatus);
    QVERIFY(wine.ready);
    if (!slow)
        QVERIFY(writeBytes("go", ""));
    const QString &prefix = wine.prefix;

    ScriptFile file;
    QString error;
    const std::unique_ptr<ScriptTable> table = ScriptTable::open(file.path(), &error);
    QVERIFY2(table, qPrintable(error));
    const CompilerSession session(ShowCompilerPreparation); // as the editor's start holds it
    if (!slow) // the preparation that the session began has ended
        QTRY_VERIFY(QFile::exists("booted"));

    frmScript editor(*table);
    showEditor(editor);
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
    const ModalAnswer answer = noteMessages(messages);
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

// A preparation that has not ended when wine/preparationSeconds have passed stops the run as one
// that could not start, saying so; what was started for it ends, and the next TEST prepares the
// prefix again.
void TestCompilerPreparation::preparationEndedWhenTooLong()
{
    WorkDir dir;
    const StandInWine wine(0);
    QVERIFY(wine.ready);
    const QString program = QCoreApplication::applicationName();
    QSettings(program, program).setValue("wine/preparationSeconds", 3);
    const auto restore = qScopeGuard([&program] { QSettings(program, program).clear(); });

    ScriptFile file;
    QString error;
    const std::unique_ptr<ScriptTable> table = ScriptTable::open(file.path(), &error);
    QVERIFY2(table, qPrintable(error));
    const CompilerSession session(ShowCompilerPreparation);
    frmScript editor(*table);
    showEditor(editor);
    int boxes = 0;
    ModalAnswer busy(
        "QDialog",
        [&boxes](QWidget *w) {
            if (w->objectName() != "BusyBox")
                return;
            ++boxes;
            w->close(); // stays: the bound takes it away
        },
        ModalAnswer::Every);
    QStringList messages;
    const ModalAnswer answer = noteMessages(messages);

    QTest::mouseClick(editor.btntest, Qt::LeftButton);
    QCOMPARE(boxes, 1);
    QCOMPARE(messages,
        QStringList { "Unable to execute norv.exe!\nWine did not finish preparing its prefix "
            + wine.prefix
            + " in 3 s; it was stopped, and the next compile tries again (the setting "
              "wine/preparationSeconds gives it longer)" });
    QTRY_COMPARE_WITH_TIMEOUT(processesIn(wine.prefix).join(", "), QString(), 10000);
    QCOMPARE(readBytes("boots").count('\n'), 1);

    QVERIFY(writeBytes("go", ""));
    messages.clear();
    QTest::mouseClick(editor.btntest, Qt::LeftButton);
    QCOMPARE(messages, QStringList { "Script compiled successfully!" });
    QCOMPARE(readBytes("boots").count('\n'), 2);
}

QTEST_MAIN(TestCompilerPreparation)
#include "tst_compilerpreparation.moc"

// TEST and Ok of the editor dialog on Windows: the stand-in compiler (NORV_STANDIN, built as a
// Windows program) run by the system's command interpreter from "COMPILE.BAT", and the script
// stored in a real SQLite file, directly or through ODBC.
#include "codebox.h"
#include "frmscript.h"
#include "modalanswer.h"
#include "scriptfile.h"
#include "scripttable.h"
#include "workdir.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <vector>

namespace {

const QString Stored = QStringLiteral("SUB Main(Player AS LONG)\r\nEND SUB");
const QByteArray Include
    = "' Tervale script constants\r\nCONST Continue = 1\r\nCONST Cancel = 0\r\n";

struct Box
{
    QString text;
    QString title;
    int selStart = -1;
    int selLength = -1;
};

// Notes every message box over the editor and answers it with its one button.
class BoxRecorder
{
public:
    explicit BoxRecorder(frmScript &editor)
        : m_answer(
            "QMessageBox",
            [this, &editor](QWidget *w) {
                auto *box = static_cast<QMessageBox *>(w);
                boxes.push_back({ box->text(), box->windowTitle(), editor.txtCode->selStart(),
                    editor.txtCode->selLength() });
                box->buttons().front()->click();
            },
            ModalAnswer::Every)
    {
    }
    std::vector<Box> boxes;

private:
    ModalAnswer m_answer;
};

// The Unix path of a file under Wine, where the ODBC driver is a Unix library that would take
// a C:\ path literally; the path itself elsewhere.
QString driverPath(const QString &file)
{
    using UnixName = char *(__cdecl *)(const wchar_t *);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName)
        return QDir::toNativeSeparators(file);
    char *path = unixName(QDir::toNativeSeparators(file).toStdWString().c_str());
    const QString result = path ? QString::fromUtf8(path) : file;
    HeapFree(GetProcessHeap(), 0, path);
    return result;
}

} // namespace

class TestCommandsWin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void testCompiles_data();
    void testCompiles();
    void okStores_data();
    void okStores();

private:
    std::unique_ptr<frmScript> openEditor(const QString &source);
    QByteArray storedData() const;

    std::unique_ptr<WorkDir> m_dir;
    std::unique_ptr<ScriptFile> m_file;
    std::unique_ptr<ScriptTable> m_table;
};

void TestCommandsWin::initTestCase()
{
    // Recovery files go to a test location, not to the user's own.
    QStandardPaths::setTestModeEnabled(true);
}

void TestCommandsWin::init()
{
    m_dir = std::make_unique<WorkDir>();
    m_file = std::make_unique<ScriptFile>();
    QString error;
    m_table = ScriptTable::open(m_file->path(), &error);
    QVERIFY2(m_table, qPrintable(error));
    QVERIFY(m_file->put(QStringLiteral("JOINGAME"), Stored));
    QVERIFY(QFile::copy(NORV_STANDIN, "NORV.EXE"));
    QVERIFY(writeBytes("NORV.INC", Include));
}

void TestCommandsWin::cleanup()
{
    m_table.reset();
    m_file.reset();
    m_dir.reset();
}

std::unique_ptr<frmScript> TestCommandsWin::openEditor(const QString &source)
{
    auto editor = std::make_unique<frmScript>(*m_table);
    editor->lblName->setText(QStringLiteral("JOINGAME"));
    editor->txtCode->setText(source);
    editor->show();
    return editor;
}

QByteArray TestCommandsWin::storedData() const
{
    QSqlQuery q(m_file->peer());
    q.prepare(QStringLiteral("SELECT Data FROM Scripts WHERE Name = ?"));
    q.addBindValue(QStringLiteral("JOINGAME"));
    return q.exec() && q.next() ? q.value(0).toByteArray() : QByteArray("<none>");
}

void TestCommandsWin::testCompiles_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLength");

    QTest::newRow("compiled") << QStringLiteral(
        "SUB Main(Player AS LONG)\r\n   Main = Continue\r\nEND SUB")
                              << "Script compiled successfully!"
                              << "Project1" << 0 << 0;
    // The stand-in's error on the third line of the source: that line is selected.
    QTest::newRow("an error") << QStringLiteral(
        "SUB Main(Player AS LONG)\r\n   Main = Continue\r\n   $$$\r\nEND SUB")
                              << "Syntax error"
                              << "The Tervale Classic Server" << 46 << 6;
}

// TEST: the console window of the run shown, the outcome told, nothing stored.
void TestCommandsWin::testCompiles()
{
    QFETCH(QString, source);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(int, selStart);
    QFETCH(int, selLength);

    const auto editor = openEditor(source);
    editor->txtCode->setSelStart(0);
    BoxRecorder recorder(*editor);
    QTest::mouseClick(editor->btntest, Qt::LeftButton);

    QCOMPARE(recorder.boxes.size(), std::size_t(1));
    QCOMPARE(recorder.boxes.front().text, text);
    QCOMPARE(recorder.boxes.front().title, title);
    QCOMPARE(recorder.boxes.front().selStart, selStart);
    QCOMPARE(recorder.boxes.front().selLength, selLength);
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->windowTitle(), QStringLiteral("The Tervale Online [Editing Script]"));
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(Stored));
    QVERIFY(!QFile::exists("COMPILE.BAT"));
    QVERIFY(noChildLeft());
}

void TestCommandsWin::okStores_data()
{
    QTest::addColumn<bool>("odbc");
    QTest::newRow("SQLite file") << false;
    QTest::newRow("through ODBC") << true;
}

// Ok: compiled with the run's console hidden, stored, the editor closed. Through ODBC the table
// is the same file, reached by the system's driver manager (under Wine: the host's unixODBC
// with its SQLite3 driver).
void TestCommandsWin::okStores()
{
    QFETCH(bool, odbc);

    if (odbc) {
        QString error;
        m_table = ScriptTable::open(
            QStringLiteral("odbc:DRIVER={SQLite3};Database=%1").arg(driverPath(m_file->path())),
            &error);
        if (!m_table && qEnvironmentVariable("CI") != QLatin1String("true"))
            QSKIP(qPrintable(error));
        QVERIFY2(m_table, qPrintable(error));
    }
    const QString source = QString::fromUtf16(
        u"SUB Main(Player AS LONG)\r\n   PRINT \"\u00E9 \u20AC\"\r\n   Main = Continue\r\nEND SUB");
    const auto editor = openEditor(source);
    BoxRecorder recorder(*editor);
    QTest::mouseClick(editor->btnOk, Qt::LeftButton);

    QVERIFY(recorder.boxes.empty());
    QVERIFY(!editor->isVisible());
    QCOMPARE(m_file->source(QStringLiteral("JOINGAME")), QVariant(source));
    // The compiler's bytes exactly, NUL and high bytes included.
    const QByteArray bin = readBytes("SCRIPT.BIN");
    QVERIFY(bin.startsWith(QByteArray("NRV\0\x01\xFF", 6)));
    QCOMPARE(storedData(), bin);
    QCOMPARE(m_file->rows(), 1);
    QVERIFY(noChildLeft());
}

QTEST_MAIN(TestCommandsWin)
#include "tst_commands_win.moc"

#include "modalanswer.h"
#include "scriptfile.h"
#include "tervalescripteditor.h"
#include "codebox.h"
#include "frmscript.h"
#include "scripttable.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

class TestLauncher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void click_data();
    void click();
    void freshEditorEachTime();
    void failedLookupIsToldAndOpensNothing();

private:
    // Answers the prompt: types `answer` and confirms, or cancels.
    std::unique_ptr<ModalAnswer> answerPrompt(const QString &answer, bool cancel = false);

    std::unique_ptr<ScriptFile> m_file;
    std::unique_ptr<ScriptTable> m_table;
    std::unique_ptr<TervaleScriptEditor> m_launcher;
    QString m_promptTitle;
    QString m_promptLabel;
};

namespace {

const QString Stored = QStringLiteral("SUB Main(Player AS LONG)\r\n\tSAY \"hi\"\n\r\nEND SUB\r\n");

// What one editor showed when it came up.
struct Seen
{
    bool opened = false;
    QString name;
    QString text;
    QString caption;
    bool modal = false;
};

} // namespace

void TestLauncher::init()
{
    m_file = std::make_unique<ScriptFile>();
    QString error;
    m_table = ScriptTable::open(m_file->path(), &error);
    QVERIFY2(m_table, qPrintable(error));
    m_launcher = std::make_unique<TervaleScriptEditor>(*m_table);
    m_launcher->show();
}

void TestLauncher::cleanup()
{
    m_launcher.reset();
    m_table.reset();
    m_file.reset();
}

std::unique_ptr<ModalAnswer> TestLauncher::answerPrompt(const QString &answer, bool cancel)
{
    return std::make_unique<ModalAnswer>("QInputDialog", [=, this](QWidget *w) {
        auto *prompt = static_cast<QInputDialog *>(w);
        m_promptTitle = prompt->windowTitle();
        m_promptLabel = prompt->labelText();
        QLineEdit *field = prompt->findChild<QLineEdit *>();
        QVERIFY(field && field->text().isEmpty());
        if (cancel) {
            prompt->reject();
            return;
        }
        field->insert(answer); // as typed (QTest types ASCII only)
        QTest::keyClick(field, Qt::Key_Return);
    });
}

void TestLauncher::click_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("stored"); // a row for the answer's name
    QTest::addColumn<QVariant>("source"); // its Source; a null QVariant for Null
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("text");

    const QVariant null;
    const QString none = QStringLiteral("");
    const QString B = QStringLiteral("SUB Main(Player AS LONG)\r\nEND SUB");

    QTest::newRow("cancelled") << none << true << false << null << false << none;
    QTest::newRow("nothing typed") << none << false << false << null << false << none;
    QTest::newRow("cancelled, a script with an empty name stored")
        << none << true << true << QVariant(QStringLiteral("ab")) << true << "ab";
    QTest::newRow("one character, not stored") << "A" << false << false << null << false << none;
    QTest::newRow("one character, Null source") << "A" << false << true << null << false << none;
    QTest::newRow("one character, empty source")
        << "A" << false << true << QVariant(none) << false << none;
    QTest::newRow("one character with a source")
        << "A" << false << true << QVariant(QStringLiteral("x")) << true << "x";
    QTest::newRow("two characters, not stored") << "AB" << false << false << null << true << none;
    QTest::newRow("stored source shown unchanged")
        << "JOINGAME" << false << true << QVariant(Stored) << true << Stored;
    QTest::newRow("skeleton for a new name") << "JOINGAME" << false << false << null << true << B;
    QTest::newRow("skeleton for a Null source")
        << "MAPSAY7" << false << true << null << true
        << "FUNCTION Main(Player AS LONG, Message AS STRING) AS LONG\r\n   Main = Continue\r\n"
           "END FUNCTION";
    QTest::newRow("skeleton for an empty source") << "TILESCRIPT" << false << true << QVariant(none)
                                                  << true << "SUB Main(Player as LONG)\r\nEND SUB";
    QTest::newRow("name exactly as typed")
        << " joingame " << false << false << null << true << none;
    QTest::newRow("non-Latin name, quotes")
        << "Скрипт 'x\"" << false << true << QVariant(QStringLiteral("y")) << true << "y";
}

void TestLauncher::click()
{
    QFETCH(QString, answer);
    QFETCH(bool, cancel);
    QFETCH(bool, stored);
    QFETCH(QVariant, source);
    QFETCH(bool, opens);
    QFETCH(QString, text);
    if (stored)
        QVERIFY(m_file->put(cancel ? QStringLiteral("") : answer, source));
    QVERIFY(m_file->put(QStringLiteral("OTHER"), QStringLiteral("other")));

    Seen seen;
    const ModalAnswer editor("frmScript", [&](QWidget *w) {
        auto *f = static_cast<frmScript *>(w);
        seen = { true, f->lblName->text(), f->txtCode->text(), f->windowTitle(), f->isModal() };
        QTest::mouseClick(f->btnCancel, Qt::LeftButton);
    });
    const auto prompt = answerPrompt(answer, cancel);
    QTest::mouseClick(m_launcher->EditScript, Qt::LeftButton);

    QVERIFY(prompt->answered());
    QCOMPARE(m_promptTitle, QStringLiteral("Script Name"));
    QCOMPARE(m_promptLabel, QStringLiteral("Script Name"));
    QCOMPARE(seen.opened, opens);
    if (opens) {
        QCOMPARE(seen.name, cancel ? QString() : answer);
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.caption, QStringLiteral("The Tervale Online Classic [Editing Script]"));
        QVERIFY(seen.modal);
    }
    // Opening changes nothing stored, and the launcher keeps no editor.
    QCOMPARE(m_file->rows(), stored ? 2 : 1);
    QVERIFY(m_launcher->findChildren<frmScript *>().isEmpty());
    QVERIFY(m_launcher->EditScript->isEnabled());
}

void TestLauncher::freshEditorEachTime()
{
    QVERIFY(m_file->put(QStringLiteral("JOINGAME"), Stored));
    QPointer<frmScript> first;
    {
        const ModalAnswer editor("frmScript", [&](QWidget *w) {
            first = static_cast<frmScript *>(w);
            QTest::keyClicks(first->txtCode, QStringLiteral("edit that is dropped"));
            first->setWindowTitle(QStringLiteral("changed"));
            first->txtCode->setBackColor(Qt::white);
            QTest::mouseClick(first->btnCancel, Qt::LeftButton);
        });
        const auto prompt = answerPrompt(QStringLiteral("JOINGAME"));
        QTest::mouseClick(m_launcher->EditScript, Qt::LeftButton);
        QVERIFY(editor.answered());
    }
    QVERIFY(first.isNull()); // unloaded when it closed

    Seen seen;
    QColor back;
    const ModalAnswer editor("frmScript", [&](QWidget *w) {
        auto *f = static_cast<frmScript *>(w);
        seen = { true, f->lblName->text(), f->txtCode->text(), f->windowTitle(), f->isModal() };
        back = f->txtCode->backColor();
        QTest::mouseClick(f->btnCancel, Qt::LeftButton);
    });
    const auto prompt = answerPrompt(QStringLiteral("JOINGAME"));
    QTest::mouseClick(m_launcher->EditScript, Qt::LeftButton);
    QVERIFY(seen.opened);
    QCOMPARE(seen.text, Stored);
    QCOMPARE(seen.caption, QStringLiteral("The Tervale Online Classic [Editing Script]"));
    QCOMPARE(back, QColor(0, 0, 0));
}

void TestLauncher::failedLookupIsToldAndOpensNothing()
{
    QVERIFY(m_file->exec(QStringLiteral("ALTER TABLE Scripts RENAME TO Gone")));
    QString failure, title;
    const ModalAnswer box("QMessageBox", [&](QWidget *w) {
        auto *b = static_cast<QMessageBox *>(w);
        failure = b->text();
        title = b->windowTitle();
        b->button(QMessageBox::Ok)->click();
    });
    const ModalAnswer editor("frmScript", [](QWidget *w) { w->close(); });
    const auto prompt = answerPrompt(QStringLiteral("JOINGAME"));
    QTest::mouseClick(m_launcher->EditScript, Qt::LeftButton);

    QVERIFY(box.answered());
    QCOMPARE(title, QStringLiteral("The Tervale Classic Server"));
    QCOMPARE(failure, m_table->lastError());
    QVERIFY(!failure.isEmpty());
    QVERIFY(!editor.answered());
}

QTEST_MAIN(TestLauncher)
#include "tst_launcher.moc"

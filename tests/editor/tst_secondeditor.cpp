// Two editors of one script on one database, each with a connection of its own, as two
// operators have: the second Ok or Clear asks before it overwrites the first's change.
#include "codebox.h"
#include "frmscript.h"
#include "modalanswer.h"
#include "scripthistory.h"
#include "scripttable.h"
#include "testengine.h"
#include "workdir.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

// Compared with the window title of each box in secondOkAsks.
const QString Title = QStringLiteral("The Tervale Classic Server");
const QString First = QStringLiteral("SUB Main(Player AS LONG)\r\n   Main = Continue\r\nEND SUB");
const QString ByB = QStringLiteral("SUB Main(Player AS LONG)\r\n   PRINT \"B\"\r\nEND SUB");
const QString ByA = QStringLiteral("SUB Main(Player AS LONG)\r\n   PRINT \"A\"\r\nEND SUB");
const QString StoreQuestion
    = QStringLiteral("The script \"JOINGAME\" was changed by another program "
                     "since you opened it. Store your text over it?");
const QString DeleteQuestion = QStringLiteral("The script \"JOINGAME\" was changed by another "
                                              "program since you opened it. Delete it anyway?");

} // namespace

// Qt Test runs init and cleanup around each data row, so each engine starts with directories and a
// database set up anew, and no history carries over from one row to the next.
class TestSecondEditor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondOkAsks_data();
    void secondOkAsks();
    void secondClearAsks_data();
    void secondClearAsks();

private:
    bool open(const QString &engine);
    // An editor opened as the launcher opens it: the lookup, then the text.
    std::unique_ptr<frmScript> openEditor(ScriptTable &table);
    QStringList stored();
    std::vector<KeptVersion> kept();

    std::unique_ptr<QTemporaryDir> m_dataHome;
    std::unique_ptr<WorkDir> m_dir;
    std::unique_ptr<TestEngine> m_engine;
    std::unique_ptr<ScriptTable> m_a, m_b;
};

void TestSecondEditor::init()
{
    // The data directory is set before a script table or an editor exists, so that whatever
    // follows XDG_DATA_HOME lands in a temporary place. The relative names below need m_dir to be
    // made first.
    m_dataHome = std::make_unique<QTemporaryDir>();
    qputenv("XDG_DATA_HOME", m_dataHome->path().toUtf8());
    m_dir = std::make_unique<WorkDir>();
    QVERIFY(QFile::copy(NORV_STANDIN, "NORV.EXE"));
    QVERIFY(
        QFile::setPermissions("NORV.EXE", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(writeBytes("NORV.INC", "CONST Continue = 1\r\n"));
}

void TestSecondEditor::cleanup()
{
    // Both connections go before the engine whose database they have open, and the directories go
    // last. A reset of an empty pointer does nothing, so this also holds when open() stopped half
    // way.
    m_a.reset();
    m_b.reset();
    m_engine.reset();
    m_dir.reset();
    m_dataHome.reset();
}

bool TestSecondEditor::open(const QString &engine)
{
    m_engine = std::make_unique<TestEngine>(engine);
    // The lambda gives the macro a void function to return from, as Qt Test's own macros need;
    // open() returns bool and reads the outcome on the next line instead.
    [&] { REQUIRE_ENGINE(*m_engine); }();
    if (QTest::currentTestFailed() || !m_engine->unavailable().isEmpty())
        return false;
    const QString database = m_engine->prepare(m_dir->path());
    QString error;
    m_a = ScriptTable::open(database, &error);
    // B is opened only if A was, so the one check of m_b below covers both, and error holds the
    // text of the one that failed.
    m_b = m_a ? ScriptTable::open(database, &error) : nullptr;
    if (!m_b) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    // The record is one string with NUL between its parts: name, source, and a data byte of 1 that
    // secondOkAsks finds again in the history. It is stored before an editor opens, so both
    // editors can start from it.
    return m_a->StoreScript(QStringLiteral("JOINGAME") + QChar(0) + First + QChar(0) + QChar(1));
}

std::unique_ptr<frmScript> TestSecondEditor::openEditor(ScriptTable &table)
{
    // Text and lookup->seen come from the same lookup, so what the editor remembers as stored
    // matches the text it shows. Without the script there is no editor, and the callers' QVERIFY
    // stops the test.
    const std::optional<ScriptLookup> lookup = table.FindScript(QStringLiteral("JOINGAME"));
    if (!lookup)
        return nullptr;
    auto editor = std::make_unique<frmScript>(table);
    editor->lblName->setText(QStringLiteral("JOINGAME"));
    editor->txtCode->setText(lookup->source);
    editor->rememberStored(lookup->seen);
    editor->show();
    return editor;
}

QStringList TestSecondEditor::stored()
{
    // Asks over the engine's checker connection, not over A's or B's, so the answer does not rest
    // on what either table believes. Each record gives one element, so a duplicate would show.
    QSqlQuery q(m_engine->checker());
    QStringList sources;
    if (q.exec(QStringLiteral("SELECT Source FROM Scripts WHERE Name = 'JOINGAME'")))
        while (q.next())
            sources << q.value(0).toString();
    return sources;
}

std::vector<KeptVersion> TestSecondEditor::kept()
{
    QString error;
    // A failed read gives an empty list, which the size checks of the callers then report.
    return m_a->history()
        .versions(QStringLiteral("JOINGAME"), &error)
        .value_or(std::vector<KeptVersion>());
}

void TestSecondEditor::secondOkAsks_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

// B's Ok asks nothing (no one changed the record since B read it); A's Ok then asks: No keeps
// both versions (B's stored, A's in the editor), Yes stores A's and keeps B's in the history.
void TestSecondEditor::secondOkAsks()
{
    QFETCH(QString, engine);
    if (!open(engine))
        return;
    // Both editors read the record before either stores, so both remember First as the stored
    // text.
    const auto a = openEditor(*m_a);
    const auto b = openEditor(*m_b);
    QVERIFY(a && b);
    QStringList questions;
    // The handler holds this by reference and reads it at each box, so assigning to it later
    // changes the next answer.
    QMessageBox::StandardButton answer = QMessageBox::No;
    const ModalAnswer boxes(
        "QMessageBox",
        [&](QWidget *w) {
            auto *box = static_cast<QMessageBox *>(w);
            questions << box->text();
            QCOMPARE(box->windowTitle(), Title);
            QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            box->button(answer)->click();
        },
        ModalAnswer::Every);

    b->txtCode->setText(ByB);
    QTest::mouseClick(b->btnOk, Qt::LeftButton);
    QCOMPARE(questions, QStringList());
    QVERIFY(!b->isVisible());
    QCOMPARE(stored(), QStringList { ByB });

    // A still remembers First while the record now holds ByB; this difference is what makes its Ok
    // ask.
    a->txtCode->setText(ByA);
    QTest::mouseClick(a->btnOk, Qt::LeftButton);
    QCOMPARE(questions, QStringList { StoreQuestion });
    QVERIFY(a->isVisible());
    QCOMPARE(a->txtCode->text(), ByA);
    QCOMPARE(stored(), QStringList { ByB });

    answer = QMessageBox::Yes;
    QTest::mouseClick(a->btnOk, Qt::LeftButton);
    // The earlier No did not count as having seen B's text: the same click asks the same question
    // again.
    QCOMPARE(questions, QStringList({ StoreQuestion, StoreQuestion }));
    QVERIFY(!a->isVisible());
    QCOMPARE(stored(), QStringList { ByA });
    const std::vector<KeptVersion> versions = kept();
    // Newest first: ByB, replaced by A's Ok, then First, replaced by B's. The store in open()
    // replaced nothing and so left no version.
    QCOMPARE(versions.size(), size_t(2));
    QCOMPARE(*versions.at(0).source, ByB);
    QCOMPARE(versions.at(0).how, QStringLiteral("Ok"));
    QCOMPARE(*versions.at(1).source, First);
    QCOMPARE(versions.at(1).data, QByteArray(1, '\1'));
}

void TestSecondEditor::secondClearAsks_data()
{
    secondOkAsks_data();
}

// B deleted the script meanwhile (Clear); A's Clear asks again before it deletes anything, and
// No keeps the editor open.
void TestSecondEditor::secondClearAsks()
{
    QFETCH(QString, engine);
    if (!open(engine))
        return;
    // Only A needs an editor here. The other change goes straight through m_b and replaces the
    // record, so there is still a text for A's Clear to delete.
    const auto a = openEditor(*m_a);
    QVERIFY(a);
    // Another program replaced it meanwhile.
    QVERIFY(m_b->StoreScript(QStringLiteral("JOINGAME") + QChar(0) + ByB + QChar(0) + QChar(2)));
    QStringList questions;
    QMessageBox::StandardButton second = QMessageBox::No;
    const ModalAnswer boxes(
        "QMessageBox",
        [&](QWidget *w) {
            auto *box = static_cast<QMessageBox *>(w);
            // The text is added before the parity is taken: boxes 1 and 3 get Yes, boxes 2 and 4
            // get the value of second.
            questions << box->text();
            // Clear's own question first, Yes; then the other program's change.
            box->button(questions.size() % 2 ? QMessageBox::Yes : second)->click();
        },
        ModalAnswer::Every);
    QTest::mouseClick(a->btnClear, Qt::LeftButton);
    QCOMPARE(questions.size(), 2);
    QCOMPARE(questions.at(1), DeleteQuestion);
    QVERIFY(a->isVisible());
    QCOMPARE(stored(), QStringList { ByB });

    second = QMessageBox::Yes;
    QTest::mouseClick(a->btnClear, Qt::LeftButton);
    // Each click brings two boxes, so the second click's change question is at index 3.
    QCOMPARE(questions.size(), 4);
    QCOMPARE(questions.at(3), DeleteQuestion);
    QVERIFY(!a->isVisible());
    QCOMPARE(stored(), QStringList());
    const std::vector<KeptVersion> versions = kept();
    // First was kept when m_b stored over it, ByB when Clear deleted it; the history outlives the
    // record.
    QCOMPARE(versions.size(), size_t(2));
    QCOMPARE(*versions.at(0).source, ByB);
    QCOMPARE(versions.at(0).how, QStringLiteral("Clear"));
}

QTEST_MAIN(TestSecondEditor)
#include "tst_secondeditor.moc"

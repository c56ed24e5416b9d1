/*
 * Opens a script table whose database path cannot exist and checks that the same message reaches
 * both a message box and standard error. The answer object must be set up first, because the box
 * blocks the call until its button is clicked.
 */
#include "modalanswer.h"
#include "startup.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>

#include <unistd.h>

namespace {

// What the call wrote to standard error (file descriptor 2).
template <typename F> QByteArray standardErrorOf(F call)
{
    QTemporaryFile capture;
    if (!capture.open())
        return "<no capture file>";
    // Text still buffered from before the call must go to the real standard error, not into the
    // capture.
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(capture.handle(), 2);
    call();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void failureToldOnStderrAndInTheBox();
};

void TestStartup::failureToldOnStderrAndInTheBox()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder "missing" is never created, so the database cannot be created either.
    const QString database = dir.filePath(QStringLiteral("missing/server.db"));

    QString shown;
    ModalAnswer answer("QMessageBox", [&shown](QWidget *w) {
        auto *box = static_cast<QMessageBox *>(w);
        shown = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    std::unique_ptr<ScriptTable> table;
    const QByteArray err = standardErrorOf([&] { table = OpenScriptTable(database); });

    QVERIFY(!table);
    QVERIFY(answer.answered());
    QVERIFY(shown.contains(database));
    QVERIFY2(err.split('\n').contains("tervale-script-editor: " + shown.toUtf8()), err.constData());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"

/*
 * Runs run.sh under bash in a temporary tree and compares the exit code and the entries of the
 * working directory with what each case expects. init() builds that tree anew for each data row,
 * with the real scripts and binaries but stubs for the package step and cmake. prepares() then
 * puts the stub cmake in front on PATH, and at the end reads deps.txt, where the package stub has
 * noted its arguments.
 */
#include "clirun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A short write fails like a failed open. The execute bit lets the stub be started as a program of
// its own.
bool writeExecutable(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size()
        && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Hidden entries are listed too, so a stray dot file fails the comparison. A folder that does not
// exist gives an empty list.
QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// ./run.sh as a new user runs it, in a copy of the tree whose build is the one under test:
// what it installs and what it puts into the working directory.
class TestRunScript : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void prepares_data();
    void prepares();

private:
    // Assigning the next tree deletes this one together with its folder.
    std::unique_ptr<QTemporaryDir> m_tree;
};

void TestRunScript::init()
{
    m_tree = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tree->isValid());
    const QDir tree(m_tree->path());
    // mkpath makes the parents as well, so "work/sub" also gives "work".
    for (const char *dir :
        { "tools", "bin", "work/sub", "build/dev/src/app", "build/dev/tools/norv" })
        QVERIFY(tree.mkpath(dir));
    QVERIFY(QFile::copy(RUN_SCRIPT, tree.filePath("run.sh")));
    QVERIFY(QFile::copy(PREPARE_WORKDIR, tree.filePath("tools/prepare-workdir.sh")));
    QVERIFY(QFile::link(TERVALE_EDITOR, tree.filePath("build/dev/src/app/tervale-script-editor")));
    QVERIFY(QFile::link(NORV_STANDIN, tree.filePath("build/dev/tools/norv/norv")));
    // The package step and the build are already done: they only say how they were asked.
    QVERIFY(writeExecutable(tree.filePath("tools/install-deps.sh"),
        "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/../deps.txt\"\n"));
    // Succeeds without building; it takes effect through the PATH that prepares() sets.
    QVERIFY(writeExecutable(tree.filePath("bin/cmake"), "#!/bin/sh\nexit 0\n"));
}

void TestRunScript::prepares_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // The entries expected afterwards in work and in work/sub, sorted by name.
    QTest::addColumn<QStringList>("work");
    QTest::addColumn<QStringList>("sub");

    const QStringList prepared { "NORV.EXE", "NORV.INC" };
    QTest::newRow("--help") << QStringList { "--help" } << 0 << QStringList { "sub" }
                            << QStringList();
    QTest::newRow("--version after -C")
        << QStringList { "-C", "sub", "--version" } << 0 << QStringList { "sub" } << QStringList();
    QTest::newRow("a command here")
        << QStringList { "recompile", "--store" } << 0
        << QStringList { "NORV.EXE", "NORV.INC", "server.db", "sub" } << QStringList();
    QTest::newRow("a command in -C")
        << QStringList { "-C", "sub", "recompile", "--store" } << 0 << QStringList { "sub" }
        << QStringList { "NORV.EXE", "NORV.INC", "server.db" };
    QTest::newRow("--directory=") << QStringList { "--directory=sub", "recompile", "--store" } << 0
                                  << QStringList { "sub" }
                                  << QStringList { "NORV.EXE", "NORV.INC", "server.db" };
    // The bad folder ends the run with 2 and must not be created.
    QTest::newRow("a -C that is not there")
        << QStringList { "-C", "nowhere", "list" } << 2 << QStringList { "sub" } << QStringList();
}

void TestRunScript::prepares()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, work);
    QFETCH(QStringList, sub);

    QProcessEnvironment env;
    // The first match on PATH wins, so the stub hides an installed cmake.
    env.insert("PATH", m_tree->filePath("bin") + ":" + qEnvironmentVariable("PATH"));
    env.insert("TERVALE_WORKDIR", m_tree->filePath("work"));
    const CliRun run = runCli(QStringList { m_tree->filePath("run.sh") } + arguments,
        m_tree->filePath("work"), env, QStringLiteral("bash"));
    QVERIFY2(!run.crashed, run.err.constData());
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(entriesOf(m_tree->filePath("work")), work);
    QCOMPARE(entriesOf(m_tree->filePath("work/sub")), sub);
    QFile deps(m_tree->filePath("deps.txt"));
    QVERIFY(deps.open(QIODevice::ReadOnly));
    // Holds for each row, --help and the missing folder included: the stub appends, so a second
    // call would add a second line.
    QCOMPARE(deps.readAll(), QByteArray("run\n"));
}

QTEST_GUILESS_MAIN(TestRunScript)
#include "tst_runscript.moc"

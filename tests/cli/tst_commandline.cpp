/*
 * Starts the built editor as a child process and compares its exit code, its two output streams
 * and the files it leaves with what each table row expects. A new temporary folder is made before
 * every row, so no run sees what an earlier one wrote. Command lines that should end at once go
 * through runCli(), which takes the display away and waits for the end. The window's failing start
 * needs a process of its own, because a message box keeps that one alive until the test kills it.
 */
#include "clirun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// True only if the file opened and took every byte. WriteOnly truncates, so an existing file is
// replaced. The QFile closes as the function returns, which writes out its buffer before a child
// process can look at the file.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The newline is left out, so expected lines are written without one. Empty text gives an empty
// array, which is what the rows without an error line compare with.
QByteArray firstLine(const QByteArray &text)
{
    return text.left(text.indexOf('\n'));
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void options_data();
    void options();
    void databaseFailureOnStderr_data();
    void databaseFailureOnStderr();
    void commandTellsDatabaseFailure();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTest calls this before every data row. Assigning the new folder destroys the old QTemporaryDir,
// and its contents go with it. The rows rely on exactly two entries: an empty folder "server" and
// a file "plain"; options() checks afterwards that nothing was added.
void TestCommandLine::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("server")));
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("plain")), "a file\n"));
}

// What prints and ends before any window or database: the runs have no display, so a window
// would end them with a crash.
void TestCommandLine::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // A prefix of standard output, so that the usage rows pin just the first line of the help. An
    // empty value is stricter: the output must then be empty.
    QTest::addColumn<QByteArray>("outStart");
    QTest::addColumn<QByteArray>("errLine");
    QTest::addColumn<bool>("hint"); // followed by the pointer to --help

    const QByteArray usage = "Usage: tervale-script-editor [OPTION...]\n";
    const QByteArray version = "tervale-script-editor " TERVALE_VERSION "\n";
    QTest::newRow("--help") << QStringList { "--help" } << 0 << usage << QByteArray() << false;
    QTest::newRow("-h") << QStringList { "-h" } << 0 << usage << QByteArray() << false;
    QTest::newRow("--version") << QStringList { "--version" } << 0 << version << QByteArray()
                               << false;
    QTest::newRow("-v") << QStringList { "-v" } << 0 << version << QByteArray() << false;
    // The folder "nowhere" does not exist, and "-C nowhere" alone is refused further down. Here
    // --help wins over it, and x.db must not be created either.
    QTest::newRow("help beside other options")
        << QStringList { "-C", "nowhere", "--database", "x.db", "--help" } << 0 << usage
        << QByteArray() << false;
    QTest::newRow("Qt's window option") << QStringList { "-platform", "offscreen", "--version" }
                                        << 0 << version << QByteArray() << false;

    QTest::newRow("unknown option")
        << QStringList { "--bogus" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: Unknown option 'bogus'.") << true;
    QTest::newRow("unknown short option")
        << QStringList { "-x" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: Unknown option 'x'.") << true;
    // The first free argument is taken as a command, so the message names JOINGAME and not "more".
    QTest::newRow("a script name is no command")
        << QStringList { "--database", "x.db", "JOINGAME", "more" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: unknown command 'JOINGAME'") << true;
    QTest::newRow("missing database")
        << QStringList { "--database" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: Missing value after '--database'.") << true;
    QTest::newRow("missing directory")
        << QStringList { "-C" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: Missing value after '-C'.") << true;
    QTest::newRow("unknown command")
        << QStringList { "frobnicate" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: unknown command 'frobnicate'") << true;
    // Command names are matched with their case: LIST is not list.
    QTest::newRow("a command's name in another case")
        << QStringList { "LIST" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: unknown command 'LIST'") << true;
    // An option does not count as the folder, so export still lacks its argument here.
    QTest::newRow("export without its folder")
        << QStringList { "export", "--with-data" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: export needs a folder: export DIR") << true;
    QTest::newRow("list with more")
        << QStringList { "list", "server" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: unexpected argument 'server'") << true;
    QTest::newRow("import with two folders")
        << QStringList { "import", "server", "server" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: unexpected argument 'server'") << true;
    QTest::newRow("another command's option")
        << QStringList { "export", "server", "--store" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: --store is an option of the command recompile")
        << true;
    QTest::newRow("a command's option without it")
        << QStringList { "--all-or-nothing" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: --all-or-nothing is an option of the command import")
        << true;
    // The message uses the long name --jobs although the short -j was given.
    QTest::newRow("--jobs of another command")
        << QStringList { "list", "-j", "2" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: --jobs is an option of the commands import and "
                      "recompile")
        << true;
    QTest::newRow("--jobs 0") << QStringList { "recompile", "--jobs", "0" } << 2 << QByteArray()
                              << QByteArray("tervale-script-editor: --jobs needs a whole number "
                                            "of at least 1, not '0'")
                              << true;
    // Letters joined to -j are not read as its value: the whole "jx" is taken for an option's
    // name. The value 0 in the row above does reach the number check.
    QTest::newRow("-j without a number")
        << QStringList { "recompile", "-jx" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: Unknown option 'jx'.") << true;
    // From here on the command line itself is well formed and a path in it is wrong, so the
    // pointer to --help is not expected.
    QTest::newRow("import of no folder")
        << QStringList { "import", "nowhere", "--quiet" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: the folder 'nowhere' does not exist") << false;
    QTest::newRow("export into a file")
        << QStringList { "export", "plain" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: 'plain' is not a folder") << false;
    QTest::newRow("export into the working directory")
        << QStringList { "export", "." } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: '.' is the working directory, where the "
                      "compiler's files are; name a folder of its own")
        << false;
    // "../server" taken from "server" is that same folder, so the check must compare the folders
    // and not their spelling. The message repeats the path as it was typed.
    QTest::newRow("import from the -C directory")
        << QStringList { "-C", "server", "import", "../server" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: '../server' is the working directory, where the "
                      "compiler's files are; name a folder of its own")
        << false;
    // The folder "server" exists where the test starts the program, but after -C the name means
    // server/server, which does not.
    QTest::newRow("import's folder from -C")
        << QStringList { "-C", "server", "import", "server" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: the folder 'server' does not exist") << false;
    QTest::newRow("no such directory")
        << QStringList { "-C", "nowhere" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: the directory 'nowhere' does not exist") << false;
    QTest::newRow("--directory= no such directory")
        << QStringList { "--directory=server/nowhere" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: the directory 'server/nowhere' does not exist")
        << false;
    // An empty value counts as a folder that does not exist; it does not fall back to the current
    // one.
    QTest::newRow("empty directory")
        << QStringList { "--directory", "" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: the directory '' does not exist") << false;
    QTest::newRow("not a directory")
        << QStringList { "-C", "plain" } << 2 << QByteArray()
        << QByteArray("tervale-script-editor: 'plain' is not a directory") << false;
}

void TestCommandLine::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, outStart);
    QFETCH(QByteArray, errLine);
    QFETCH(bool, hint);

    const CliRun run = runCli(arguments, m_dir->path());
    // Tested first because an exit code says nothing after a crash, and standard error then shows
    // the reason. A program that could not be started has exit code -1, which no row expects.
    QVERIFY2(!run.crashed, run.err.constData());
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.out.startsWith(outStart), run.out.constData());
    // Every array starts with an empty one, so startsWith() proves nothing for these rows and the
    // output is compared whole.
    if (outStart.isEmpty())
        QCOMPARE(run.out, QByteArray());
    QCOMPARE(firstLine(run.err), errLine);
    // Standard error must hold the error line, the pointer to --help where the row asks for it,
    // and nothing more.
    if (exitCode == 2)
        QCOMPARE(run.err, errLine + (hint ? "\nTry 'tervale-script-editor --help'.\n" : "\n"));
    // Nothing was made anywhere: no database, no file of the compiler.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList({ "plain", "server" }));
    QCOMPARE(QDir(m_dir->filePath("server")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList());
}

// The window's start: the failure is told on standard error (and in a message box, which holds
// the process until it is answered). Relative paths are taken from the -C directory.
void TestCommandLine::databaseFailureOnStderr_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // The %1 in a message stands for the temporary folder, which is known only once the test runs.
    // No --database is given here, so the default name server.db is looked for in the -C
    // directory.
    QTest::newRow("default database in -C") << QStringList { "-C", "server" }
                                            << "The script database \"%1/server/server.db\" "
                                               "is not a database.";
    // --database comes before --directory, yet its path is still taken from that directory: the
    // order of the options does not matter.
    QTest::newRow("relative database from -C")
        << QStringList { "--database", "sub/x.db", "--directory", "server" }
        << "The script database \"%1/server/sub/x.db\" cannot be created: the folder "
           "\"%1/server/sub\" does not exist.";
}

void TestCommandLine::databaseFailureOnStderr()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QVERIFY(writeFile(m_dir->filePath("server/server.db"), "not a database\n"));

    // runCli() does not fit here: it takes the display away and waits for an end that the open
    // message box prevents. The offscreen platform lets the window code run without a display.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_dir->path());
    // canReadLine(), readLine() and waitForReadyRead() work on the current read channel, which is
    // standard output by default.
    p.setReadChannel(QProcess::StandardError);
    p.start(QStringLiteral(TERVALE_EDITOR), arguments);
    QVERIFY(p.waitForStarted(-1));
    QByteArray line;
    // Passes over other lines on standard error until the program's own comes. Once the process
    // ends, waitForReadyRead() returns false and the state stops the outer loop, so a silent exit
    // does not hang the test.
    while (!line.startsWith("tervale-script-editor:") && p.state() == QProcess::Running) {
        while (!p.canReadLine() && p.waitForReadyRead(-1)) { }
        if (p.canReadLine())
            line = p.readLine();
    }
    // Must be read before kill(), after which the process is gone in any case.
    const bool heldByTheBox = p.state() == QProcess::Running;
    p.kill();
    p.waitForFinished(-1);
    // The message is expected with symbolic links in the temporary folder's path resolved. arg()
    // replaces each %1, and the second row has two of them.
    QCOMPARE(QString::fromUtf8(line),
        "tervale-script-editor: " + message.arg(QDir(m_dir->path()).canonicalPath()) + "\n");
    QVERIFY(heldByTheBox);
    // "not a database\n" is 15 bytes long: the refused file has kept its size.
    QCOMPARE(QFile(m_dir->filePath("server/server.db")).size(), qint64(15));
}

// A command opens no window: the failure is told on standard error alone, and it ends there.
void TestCommandLine::commandTellsDatabaseFailure()
{
    QVERIFY(writeFile(m_dir->filePath("server/server.db"), "not a database\n"));
    const CliRun run = runCli({ "-C", "server", "list" }, m_dir->path());
    QVERIFY(!run.crashed);
    // A failure while the command runs gives 1, whereas the faulty command lines and folders in
    // options() give 2.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(QString::fromUtf8(run.err),
        QStringLiteral("tervale-script-editor: The script database \"%1/server/server.db\" is "
                       "not a database.\n")
            .arg(QDir(m_dir->path()).canonicalPath()));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

// recompile and import with one job and with several: the same lines, the same bytes stored,
// whatever the number of jobs; an interrupted run leaves nothing behind.
#include "clirun.h"
#include "runcompiler.h"
#include "testengine.h"
#include "wine.h"
#include "wineprocesses.h"
#include "workdir.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <csignal>
#include <memory>

#include <signal.h>

namespace {

// Every numbered() source returns Continue, which this include defines.
const QByteArray kInclude = "' Tervale script constants\r\nCONST Continue = 1\r\n";

// The number makes each source different, so bytes stored with the wrong script show up. `extra`
// is placed directly before the line "   Main = Continue" and must therefore end in its own line
// break, as "' SLOW\r\n" does.
QString numbered(int n, const QString &extra = {})
{
    return QStringLiteral("SUB Main()\r\n   PRINT \"%1\"\r\n%2   Main = Continue\r\nEND SUB")
        .arg(n)
        .arg(extra);
}

using Scripts = QList<QPair<QString, QString>>; // name, source

// Twelve scripts, two of them failing, one far down the list.
Scripts mixedScripts(const QString &slowMark = {})
{
    Scripts scripts;
    // Gives S01 to S12, padded to two digits so that order by name is order by number. Only S02
    // carries the slow mark; with several jobs, later scripts can overtake it.
    for (int i = 1; i <= 12; ++i)
        scripts << QPair(QStringLiteral("S%1").arg(i, 2, 10, QChar(u'0')),
            numbered(i, i == 2 ? slowMark : QString()));
    scripts[4].second = QStringLiteral("SUB Main()\r\n@\r\nEND SUB");
    scripts[10].second = QStringLiteral("PRINT \"x\"");
    return scripts;
}

// "NORV.EXE" as a shell script around the stand-in: a source holding SLOW takes half a second,
// one holding HANG a minute;
// each run's process id goes into the file $COMPILER_PIDS names.
QByteArray slowCompiler()
{
    return "#!/bin/sh\n[ -n \"$COMPILER_PIDS\" ] && echo $$ >> \"$COMPILER_PIDS\"\n"
           "case \"$(cat \"$1\")\" in *SLOW*) sleep 0.5;; *HANG*) exec sleep 60;; esac\nexec "
           "'" NORV_STANDIN "' \"$@\"\n";
}

// What the stand-in makes of a source, by the bridge in the current directory.
QByteArray compiled(const QString &source)
{
    // Stays in place unless the outcome is Compiled, so a failed compile cannot be mistaken for
    // stored bytes.
    QByteArray bytes = "<not compiled>";
    RunCompiler(source, SW_HIDE, [&](const CompileOutcome &outcome) {
        if (outcome.value == CompileOutcome::Compiled)
            bytes = outcome.compiledBytes;
    });
    return bytes;
}

// Every row, as "name | source | data in hex", in name order.
QStringList tableOf(TestEngine &engine)
{
    // The callers split a row at " | " again, so no name or source used here may contain that
    // text. If the query fails, its error text is returned as the only row.
    QStringList rows;
    QSqlQuery q(engine.checker());
    if (!q.exec(QStringLiteral("SELECT Name, Source, Data FROM Scripts ORDER BY Name")))
        return { q.lastError().text() };
    while (q.next())
        rows << q.value(0).toString() + " | " + q.value(1).toString() + " | "
                + QString::fromLatin1(q.value(2).toByteArray().toHex());
    return rows;
}

// "stale" marks a record the run has not stored: the tests take any other bytes for the run's own
// and check them.
bool insert(TestEngine &engine, const QString &name, const QString &source)
{
    QSqlQuery q(engine.checker());
    q.prepare(QStringLiteral("INSERT INTO Scripts (Name, Source, Data) VALUES (?, ?, ?)"));
    q.addBindValue(name);
    q.addBindValue(source);
    q.addBindValue(QByteArray("stale"));
    return q.exec();
}

// Text ending in a newline splits into one empty string too many, which is dropped: "a\nb\n" gives
// a and b, and empty text gives an empty list. Only one is dropped, so an extra blank line at the
// end still shows.
QStringList lines(const QByteArray &text)
{
    QStringList result = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// Whether any of the processes whose ids a compiler wrote into `file` still runs.
QStringList stillRunning(const QString &file)
{
    QStringList running;
    for (const QString &pid :
        QString::fromLatin1(readBytes(file)).split('\n', Qt::SkipEmptyParts)) {
        // Signal 0 is not delivered; kill() only reports whether the process exists. One that has
        // ended but was not yet reaped by its parent still counts as existing.
        if (::kill(pid_t(pid.toInt()), 0) == 0)
            running << pid;
    }
    return running;
}

} // namespace

class TestCompileJobs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sameWhateverTheJobs_data();
    void sameWhateverTheJobs();
    void interrupted_data();
    void interrupted();
    void throughWine_data();
    void throughWine();

private:
    // What the tests compare between two runs. If the preparation fails, runFresh() returns it
    // early with exit code -1 and nothing else filled in.
    struct Outcome
    {
        int exitCode = -1;
        QStringList err;
        QByteArray out;
        QStringList table;
        QStringList workFiles; // what the working directory holds after the run
    };
    // One run of `arguments` over a fresh table holding `stored`, in a fresh working directory
    // holding the compiler `compiler` (empty: none), the include `include`, and `files`.
    Outcome runFresh(const QStringList &arguments, const Scripts &stored,
        const QByteArray &compiler, const QByteArray &include, const Scripts &files);

    std::unique_ptr<QTemporaryDir> m_tmp; // the system's temporary folder for the runs
    std::unique_ptr<WorkDir> m_work;
};

void TestCompileJobs::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_work = std::make_unique<WorkDir>();
    // The test's own compiles, for what the stand-in makes of a source.
    QVERIFY(QFile::copy(QStringLiteral(NORV_STANDIN), QStringLiteral("NORV.EXE")));
    // The two names are relative, so compiled() finds them only while this is the current
    // directory. interrupted() changes the directory and therefore lays down a compiler and an
    // include there too.
    QVERIFY(writeBytes(QStringLiteral("NORV.INC"), kInclude));
}

// QTest calls this after every row, a failed or skipped one included, so the folders are removed
// either way.
void TestCompileJobs::cleanup()
{
    m_work.reset();
    m_tmp.reset();
}

TestCompileJobs::Outcome TestCompileJobs::runFresh(const QStringList &arguments,
    const Scripts &stored, const QByteArray &compiler, const QByteArray &include,
    const Scripts &files)
{
    // Counts on through all rows and is not reset, so the two runs of one row have different
    // folders and database names.
    static int runs = 0;
    const QString dir = m_work->path() + QStringLiteral("/run%1").arg(++runs);
    Outcome outcome;
    if (!QDir().mkpath(dir + "/in"))
        return outcome;
    if (!compiler.isEmpty()) {
        writeBytes(dir + "/NORV.EXE", compiler);
        // A newly written file is not executable. The read permission is needed too, because the
        // shell must read the compiler when it is a script.
        QFile::setPermissions(dir + "/NORV.EXE", QFile::ReadOwner | QFile::ExeOwner);
    }
    writeBytes(dir + "/NORV.INC", include);
    // Files to import end in a line break, while the sources inserted into the table do not.
    for (const auto &[name, source] : files)
        writeBytes(dir + "/in/" + name, source.toUtf8() + "\r\n");
    TestEngine engine(QStringLiteral("sqlite"));
    const QString database = engine.prepare(dir, QStringLiteral("../run%1.db").arg(runs));
    // Runs before any script is inserted, so it has nothing to compile. It must succeed even in
    // the row without a compiler, or the run proper would not take place.
    if (runCli({ "recompile", "--store", "--database", database }, dir).exitCode != 0)
        return outcome;
    for (const auto &[name, source] : stored)
        insert(engine, name, source);

    QProcessEnvironment env;
    // Sends the run's temporary files into m_tmp, where the tests can look for leftovers without
    // meeting those of other programs.
    env.insert(QStringLiteral("TMPDIR"), m_tmp->path());
    const CliRun run = runCli(arguments + QStringList { "--database", database }, dir, env);
    outcome.exitCode = run.exitCode;
    outcome.err = lines(run.err);
    outcome.out = run.out;
    outcome.table = tableOf(engine);
    outcome.workFiles = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    return outcome;
}

void TestCompileJobs::sameWhateverTheJobs_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<Scripts>("scripts"); // stored for recompile; files for import
    QTest::addColumn<QByteArray>("compiler");
    QTest::addColumn<QByteArray>("include");
    QTest::addColumn<QStringList>("errors");

    const QByteArray standIn = readBytes(QStringLiteral(NORV_STANDIN));
    // The faults mixedScripts() puts into S05 and S11, as script, line and message, in script
    // order.
    const QStringList failures { "S05:2: Syntax error",
        "S11:1: Statement outside of a SUB or FUNCTION" };
    QTest::newRow("good scripts") << QStringList { "recompile", "--store" }
                                  << Scripts { { "A", numbered(1) }, { "B", numbered(2) } }
                                  << standIn << kInclude << QStringList();
    QTest::newRow("good and failing") << QStringList { "recompile", "--store" } << mixedScripts()
                                      << standIn << kInclude << failures;
    QTest::newRow("a broken include")
        << QStringList { "recompile", "--store" } << mixedScripts().mid(0, 3) << standIn
        << QByteArray("' fine\r\n@\r\n")
        << QStringList { "S01: NORV.INC:2: Statement outside of a SUB or FUNCTION",
               "S02: NORV.INC:2: Statement outside of a SUB or FUNCTION",
               "S03: NORV.INC:2: Statement outside of a SUB or FUNCTION" };
    // With four jobs, S02 takes half a second while others finish. The error lines must still come
    // in the order that one job gives.
    QTest::newRow("a compiler that hangs for a moment")
        << QStringList { "recompile", "--store" } << mixedScripts("' SLOW\r\n") << slowCompiler()
        << kInclude << failures;
    // The %2F in a name is printed as it stands, not decoded to a slash. The tab is printed as
    // \x09, and letters outside ASCII stay as they are.
    QTest::newRow("awkward names")
        << QStringList { "recompile", "--store" }
        << Scripts { { "a%2Fb", QStringLiteral("SUB Main()\r\n@\r\nEND SUB") },
               { "tab\there", QStringLiteral("@") }, { "日本語", numbered(3) },
               { "Ärger", QStringLiteral("x") } }
        << standIn << kInclude
        << QStringList { "a%2Fb:2: Syntax error",
               "tab\\x09here:1: Statement outside of a SUB or FUNCTION",
               "Ärger:1: Statement outside of a SUB or FUNCTION" };
    // Twelve scripts but one error line: a missing compiler is told once, not for each script.
    QTest::newRow("no compiler") << QStringList { "recompile" } << mixedScripts() << QByteArray()
                                 << kInclude
                                 << QStringList {
                                        "tervale-script-editor: Unable to execute norv.exe!error2"
                                    };

    Scripts files;
    for (const auto &[name, source] : mixedScripts("' SLOW\r\n"))
        files << QPair(name + ".bas", source);
    // The line for +x.bas is expected after those of the S files although '+' sorts before 'S' in
    // ASCII, so this row also pins the order in which import reports.
    files << QPair(QStringLiteral("+a%2Fb.bas"), numbered(40))
          << QPair(QStringLiteral("+x.bas"), QStringLiteral("@"));
    QTest::newRow("import") << QStringList { "import", "in" } << files << slowCompiler() << kInclude
                            << QStringList { "in/S05.bas:2: Syntax error",
                                   "in/S11.bas:1: Statement outside of a SUB or FUNCTION",
                                   "in/+x.bas:1: Statement outside of a SUB or FUNCTION" };
}

void TestCompileJobs::sameWhateverTheJobs()
{
    QFETCH(QStringList, command);
    QFETCH(Scripts, scripts);
    QFETCH(QByteArray, compiler);
    QFETCH(QByteArray, include);
    QFETCH(QStringList, errors);

    // The same column serves both commands: recompile finds the scripts as rows in the table,
    // import as files in the folder "in".
    const bool import = command.front() == "import";
    const Scripts stored = import ? Scripts() : scripts;
    const Scripts files = import ? scripts : Scripts();
    const Outcome one
        = runFresh(command + QStringList { "--jobs", "1" }, stored, compiler, include, files);
    const Outcome four
        = runFresh(command + QStringList { "-j4" }, stored, compiler, include, files);
    // Only the run with one job is compared with the written lines. The run with four jobs is then
    // held to the other's results.
    QCOMPARE(one.err, errors);
    QCOMPARE(four.err, one.err);
    QCOMPARE(four.out, one.out);
    QCOMPARE(four.exitCode, one.exitCode);
    QCOMPARE(four.table, one.table);
    // With four jobs the working directory is not written; nothing is left in the temporary
    // folder.
    QVERIFY2(!four.workFiles.contains("script.bas", Qt::CaseInsensitive),
        qPrintable(four.workFiles.join(", ")));
    // script.bas shows that the one job compiled in the working directory itself. Without a
    // compiler this cannot be asked for.
    if (!compiler.isEmpty()
        && !errors.contains("tervale-script-editor: Unable to execute norv.exe!error2"))
        QVERIFY(one.workFiles.contains("script.bas"));
    // Both runs share m_tmp, so this covers the two of them, hidden files included.
    QCOMPARE(QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
    // The stored bytes are the stand-in's for each stored source.
    int storedCompiled = 0;
    for (const QString &row : four.table) {
        const QStringList parts = row.split(" | ");
        if (parts.value(2) != QLatin1String(QByteArray("stale").toHex())) {
            // compiled() uses kInclude, not the row's include. That works for the broken include
            // as well, since its scripts all fail and their records stay stale.
            QCOMPARE(parts.value(2), QString::fromLatin1(compiled(parts.value(1)).toHex()));
            ++storedCompiled;
        }
    }
    // Keeps the loop above from passing because every record was skipped as stale.
    if (errors.isEmpty())
        QVERIFY(storedCompiled > 0);
}

void TestCompileJobs::interrupted_data()
{
    QTest::addColumn<QString>("jobs");
    // The number also gives the expected exit code, 128 plus the signal: 130 for SIGINT (2) and
    // 143 for SIGTERM (15).
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT, one job") << "1" << SIGINT;
    QTest::newRow("SIGINT, four jobs") << "4" << SIGINT;
    QTest::newRow("SIGTERM, four jobs") << "4" << SIGTERM;
}

// The signal goes to the command alone, as `kill` sends it: it ends its compilers itself, the
// one that hangs among them.
void TestCompileJobs::interrupted()
{
    QFETCH(QString, jobs);
    QFETCH(int, signal);
    const QString dir = m_work->path() + "/server";
    QVERIFY(QDir().mkdir(dir));
    // The bytes compared at the end come from compiled(), which works in the current directory and
    // so uses this folder's compiler and include.
    QVERIFY(QDir::setCurrent(dir));
    QVERIFY(writeBytes("NORV.EXE", slowCompiler()));
    QVERIFY(QFile::setPermissions("NORV.EXE", QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(writeBytes("NORV.INC", kInclude));
    TestEngine engine(QStringLiteral("sqlite"));
    const QString database = engine.prepare(dir);
    QCOMPARE(runCli({ "recompile", "--store", "--database", database }, dir).exitCode, 0);
    // S03 hangs for a minute and the other 39 take half a second each, so no number of jobs used
    // here can be done when the signal comes.
    for (int i = 1; i <= 40; ++i)
        QVERIFY(insert(engine, QStringLiteral("S%1").arg(i, 2, 10, QChar(u'0')),
            numbered(i, i == 3 ? "' HANG\r\n" : "' SLOW\r\n")));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), m_tmp->path());
    env.insert(QStringLiteral("COMPILER_PIDS"), dir + "/compilers");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral(TERVALE_EDITOR),
        { "recompile", "--store", "--jobs", jobs, "--database", database });
    QVERIFY(p.waitForStarted());
    // One job has by then done S01 and S02 and sits in S03, which hangs. With four jobs, S03
    // blocks one while the other three have each finished about two scripts.
    QTest::qWait(1300); // within the third slow compile of each job
    ::kill(pid_t(p.processId()), signal);
    // Shorter than the minute S03 sleeps, so a command that waited for its hanging compiler would
    // fail here.
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // Together with NormalExit this means that the command caught the signal and ended by itself;
    // a process killed by the signal would count as crashed.
    QCOMPARE(p.exitCode(), 128 + signal);

    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // The anchors make this the whole of standard output. Compilers cut short by the signal must
    // not be counted as failed.
    const QRegularExpression summary(QStringLiteral(
        "^recompile: 40 scripts: ([0-9]+) compiled, 0 failed, ([0-9]+) stored; stopped\n$"));
    const QRegularExpressionMatch m = summary.match(out);
    QVERIFY2(m.hasMatch(), qPrintable(out));
    const int stored = m.captured(2).toInt();
    QVERIFY(stored >= 1 && stored < 40);
    // Each script counted as compiled was also stored: the stop loses no finished result.
    QCOMPARE(m.captured(1).toInt(), stored);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());

    // No record half-stored: each holds its old bytes or the stand-in's for its source.
    int updated = 0;
    for (const QString &row : tableOf(engine)) {
        const QStringList parts = row.split(" | ");
        if (parts.value(2) == QLatin1String(QByteArray("stale").toHex()))
            continue;
        ++updated;
        QCOMPARE(parts.value(2), QString::fromLatin1(compiled(parts.value(1)).toHex()));
    }
    // The summary's count must agree with what the table really holds.
    QCOMPARE(updated, stored);
    // Shows that the compilers did record their ids; otherwise the next check could find nothing
    // running for want of ids to ask about.
    QVERIFY(QFile::exists(dir + "/compilers"));
    QCOMPARE(stillRunning(dir + "/compilers"), QStringList());
    QCOMPARE(QDir(dir).entryList({ "COMPILE.BAT" }, QDir::Files), QStringList());
    QCOMPARE(QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
}

void TestCompileJobs::throughWine_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("bits");
    QTest::newRow("64-bit") << QStringLiteral(NORV64_EXE) << 64;
    QTest::newRow("32-bit") << QStringLiteral(NORV32_EXE) << 32;
}

// The Windows stand-in through Wine with four jobs: one prefix, one wineserver, the same lines
// and bytes as one job gives, and no Wine process of the prefix left.
void TestCompileJobs::throughWine()
{
    QFETCH(QString, program);
    QFETCH(int, bits);
    if (program.isEmpty())
        QSKIP("no mingw-w64 compiler for this width: the stand-in is not built for Windows");
    const wine::Installation installed = wine::find();
    // Each width needs its own loader, so one row can be skipped while the other runs.
    if ((bits == 64 ? installed.loader64 : installed.loader32).empty())
        QSKIP(bits == 64 ? "Wine's 64-bit loader is not installed (Debian: wine64)"
                         : "Wine's 32-bit support is not installed (Debian: wine32:i386)");
    const QString prefix = m_tmp->path() + "/prefix";
    // Set in the test's own environment, which runCli() copies for its child processes, because
    // runFresh() passes on only TMPDIR.
    qputenv("WINEPREFIX", prefix.toUtf8());
    // The one job's run keeps its wineserver (-p); ended here with what it serves.
    const auto restore = qScopeGuard([&] {
        // wineserver finds the server to end through WINEPREFIX, so the variable is unset last. As
        // a scope guard this also runs when a comparison below fails and returns early.
        QProcess::execute(QString::fromStdString(installed.server), { "-k" });
        endProcessesIn(prefix);
        qunsetenv("WINEPREFIX");
    });

    const Scripts scripts = mixedScripts();
    const QByteArray exe = readBytes(program);
    // Comes before the run with one job, so that it does not meet the wineserver which that run
    // leaves behind.
    const Outcome four = runFresh({ "recompile", "--store", "-j4" }, scripts, exe, kInclude, {});
    const Outcome one = runFresh({ "recompile", "--store", "-j1" }, scripts, exe, kInclude, {});
    QCOMPARE(four.err,
        QStringList({ "S05:2: Syntax error", "S11:1: Statement outside of a SUB or FUNCTION" }));
    QCOMPARE(four.err, one.err);
    QCOMPARE(four.out, one.out);
    QCOMPARE(four.table, one.table);
    // Of the twelve scripts S05 and S11 fail, which leaves ten compiled and stored.
    QCOMPARE(four.out, QByteArray("recompile: 12 scripts: 10 compiled, 2 failed, 10 stored\n"));
}

QTEST_GUILESS_MAIN(TestCompileJobs)
#include "tst_compilejobs.moc"

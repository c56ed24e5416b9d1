#include "clirun.h"
#include "codepage.h"
#include "runcompiler.h"
#include "scriptfilenames.h"
#include "testengine.h"
#include "workdir.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// Defines the Continue that the sources below return; without it their expected bytes could not be
// made.
const QByteArray kInclude
    = "' Tervale script constants\r\nCONST Continue = 1\r\nCONST Cancel = 0\r\n";
// A relative path, which is why the expected import messages begin with "scripts/".
const QString kFolder = QStringLiteral("scripts");
// Has no final line end: the files add one "\r\n" to the source, and import takes it off again.
const QString kGood = QStringLiteral("SUB Main()\r\n   Main = Continue\r\nEND SUB");

// A row as the test's own connection sees it.
struct Row
{
    QString name;
    // nullopt stands for a Null in the table, which the tests keep apart from an empty source.
    std::optional<QString> source;
    QByteArray data;
};

// Percent-encoding makes control characters visible in a failure message, as in tab%09here. It
// also encodes "<", so a source with the text <Null> cannot pass for a missing one.
QString describe(const Row &row)
{
    return QString::fromLatin1(row.name.toUtf8().toPercentEncoding()) + " | "
        + (row.source ? QString::fromLatin1(row.source->toUtf8().toPercentEncoding())
                      : QStringLiteral("<Null>"))
        + " | " + QString::fromLatin1(row.data.toHex());
}

// Sorted because rowsOf() asks for no order, so two tables compare equal whatever order the
// database returns.
QStringList describe(const QList<Row> &rows)
{
    QStringList lines;
    for (const Row &row : rows)
        lines << describe(row);
    lines.sort();
    return lines;
}

// A failed query warns and gives an empty list, which then fails the caller's comparison.
QList<Row> rowsOf(TestEngine &engine)
{
    QList<Row> rows;
    QSqlQuery q(engine.checker());
    if (!q.exec(QStringLiteral("SELECT Name, Source, Data FROM Scripts")))
        qWarning("rows: %s", qPrintable(q.lastError().text()));
    while (q.next()) {
        Row row { q.value(0).toString(), std::nullopt, q.value(2).toByteArray() };
        // toString() would turn a Null into an empty string, so Null has to be asked for first.
        if (!q.value(1).isNull())
            row.source = q.value(1).toString();
        rows << row;
    }
    return rows;
}

// True when exactly one row went in; a failed insert is also printed, so the cause shows beside
// the failed check.
bool put(TestEngine &engine, const Row &row)
{
    QSqlQuery q(engine.checker());
    q.prepare(QStringLiteral("INSERT INTO Scripts (Name, Source, Data) VALUES (?, ?, ?)"));
    q.addBindValue(row.name);
    // A Null that still carries the string type, so the column receives Null and not an empty
    // text.
    q.addBindValue(row.source ? QVariant(*row.source) : QVariant(QMetaType::fromType<QString>()));
    q.addBindValue(row.data);
    if (!q.exec())
        qWarning("put: %s", qPrintable(q.lastError().text()));
    return q.numRowsAffected() == 1;
}

bool clear(TestEngine &engine)
{
    QSqlQuery q(engine.checker());
    return q.exec(QStringLiteral("DELETE FROM Scripts"));
}

// Gives the bytes a source has in its file, before the final line end. The length is passed along,
// so a NUL inside the text does not cut it short.
QByteArray ansi(const QString &text)
{
    const std::string bytes = codepage::toAnsi(
        std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), text.size()));
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// What the compiler makes of a source here, by the editor's own bridge.
QByteArray compiled(const QString &source)
{
    // Stays in place when the source does not compile, so a wrong expectation shows up as this
    // text in the comparison and not as empty data.
    QByteArray bytes = "<not compiled>";
    // The callback writes to a local by reference and the result is returned straight after, so
    // this relies on the outcome arriving before RunCompiler returns.
    RunCompiler(source, SW_HIDE, [&](const CompileOutcome &outcome) {
        if (outcome.value == CompileOutcome::Compiled)
            bytes = outcome.compiledBytes;
    });
    return bytes;
}

// A row whose data is already what its source compiles to, so recompile --store finds nothing to
// store for it.
Row compiledRow(const QString &name, const QString &source)
{
    return { name, source, compiled(source) };
}

// The number makes each source, and so its file, different: two scripts swapped on the way through
// the files would be noticed.
QString sourceNumbered(int n)
{
    return QStringLiteral("SUB Main(Player AS LONG)\r\n   PRINT \"%1\"\r\n   Main = Continue\r\n"
                          "END SUB")
        .arg(n);
}

// Names that break a file name somewhere, with sources that compile, among them sources that
// hold the code page's own letters, tabs, lone line ends and a final line end.
QList<Row> hostileScripts()
{
    // Pairs such as "a" and "A" collide once case is folded, and others hold path separators or
    // are device names on Windows. The last name has 200 characters but takes 400 bytes in UTF-8,
    // more than the 255 that common Linux file systems allow for one name.
    const QStringList names { "JOINGAME", "joingame", "a", "A", "/", "\\", ":", "*", "?", "\"", "<",
        ">", "|", "a/b\\c", "dot.", "blank ", "CON", "nul", "Ärger", "日本語", "tab\there",
        "MAPSAY12", QString(200, QLatin1Char('M')), QString(200, QChar(0xE9)) };
    QList<Row> rows;
    int n = 0;
    for (const QString &name : names)
        rows << compiledRow(name, sourceNumbered(++n));
    rows << compiledRow("EURO", QStringLiteral("SUB Main()\r\n   PRINT \"café 5€\"\r\nEND SUB"));
    // Holds a lone LF before a CRLF and ends in a CRLF of its own. Its file therefore ends in two,
    // and import must take off just one.
    rows << compiledRow("ODDLINES", QStringLiteral("SUB Main()\r\n\tPRINT \"a\"\n\r\nEND SUB\r\n"));
    // An empty source, not a Null one: its file holds a single "\r\n".
    rows << compiledRow("EMPTY", QString(""));
    return rows;
}

// Every file under `dir`, by its path there, with its bytes.
QMap<QString, QByteArray> filesUnder(const QString &dir)
{
    QMap<QString, QByteArray> files;
    const QDir top(QDir(dir).absolutePath());
    // Hidden files and subfolders count too, so anything extra that export leaves behind fails the
    // comparison.
    QDirIterator it(top.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(top.relativeFilePath(path), readBytes(path));
    }
    return files;
}

// Drops the empty piece after the last line end, so "a\n" gives one line and empty output gives an
// empty list.
QStringList lines(const QByteArray &text)
{
    QStringList result = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// A copy of the run's output on a terminal: standard error is a pseudo-terminal.
struct TerminalRun
{
    // Stays -1 when no pseudo-terminal can be had, so the caller's check of the exit code fails.
    int exitCode = -1;
    QByteArray terminal;
    QByteArray out;
};

TerminalRun runOnTerminal(const QStringList &arguments)
{
    TerminalRun run;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // Both calls must succeed before the other end can be opened by name.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return run;
    // Copied at once, as ptsname() returns a buffer that a later call may overwrite.
    const QByteArray slaveName = ::ptsname(master);
    QProcess p;
    // Runs in the child between fork and exec, so it is limited to plain system calls. It puts the
    // terminal in place of standard error only; standard output stays a pipe and is read apart.
    p.setChildProcessModifier([slaveName] {
        const int slave = ::open(slaveName.constData(), O_RDWR | O_NOCTTY);
        ::dup2(slave, STDERR_FILENO);
        ::close(slave);
    });
    p.start(QStringLiteral(TERVALE_EDITOR), arguments);
    p.waitForFinished(-1);
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    char buffer[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // The process has ended by now. With the descriptor non-blocking, read returns -1 once nothing
    // is left, which ends the loop instead of waiting for more.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        run.terminal.append(buffer, n);
    ::close(master);
    return run;
}

} // namespace

using FileMap = QMap<QString, QByteArray>;
// The macro would split the map type at its comma, hence the alias. The data column and QFETCH
// must both name FileMap.
Q_DECLARE_METATYPE(FileMap)

class TestScriptCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void list();
    void roundTrip_data();
    void roundTrip();
    void nullSource();
    void exportRefusesWhatTheCodePageCannotHold();
    void importReportsEachFailure_data();
    void importReportsEachFailure();
    void brokenIncludeIsReportedForEveryScript_data();
    void brokenIncludeIsReportedForEveryScript();
    void recompileStores_data();
    void recompileStores();
    void progressOnATerminal_data();
    void progressOnATerminal();
    void noPasswordPrompt();

private:
    // Opens `engine` (a fresh table, made by the tool itself); false when it cannot be used.
    bool prepare(TestEngine &engine);
    // Appends --database with m_database, so prepare() or the test itself must have set that
    // first.
    CliRun run(QStringList arguments);

    std::unique_ptr<WorkDir> m_work;
    // What --database is given, as TestEngine::prepare() returned it for this test.
    QString m_database;
};

void TestScriptCommands::init()
{
    m_work = std::make_unique<WorkDir>();
    QVERIFY(QFile::copy(QStringLiteral(NORV_STANDIN), QStringLiteral("NORV.EXE")));
    // The tool starts the compiler as a program, so the copy needs its execute bit.
    QVERIFY(QFile::setPermissions(
        QStringLiteral("NORV.EXE"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(writeBytes(QStringLiteral("NORV.INC"), kInclude));
}

void TestScriptCommands::cleanup()
{
    // Ends the old folder's life here. Left to the assignment in init(), the next WorkDir would be
    // constructed while this one still existed.
    m_work.reset();
}

bool TestScriptCommands::prepare(TestEngine &engine)
{
    // Must come before the first run(), which passes this value on.
    m_database = engine.prepare(m_work->path());
    // A storing command makes the database; a reading one never does.
    const CliRun created = run({ "recompile", "--store" });
    engine.checker();
    // Anything on standard error counts as a failure too, even with exit code 0.
    return created.exitCode == 0 && created.err.isEmpty();
}

CliRun TestScriptCommands::run(QStringList arguments)
{
    arguments << QStringLiteral("--database") << m_database;
    return runCli(arguments, m_work->path());
}

void TestScriptCommands::list()
{
    TestEngine engine(QStringLiteral("sqlite"));
    QVERIFY(prepare(engine));
    // The length is given because the data begins with a NUL, which would otherwise end it.
    QVERIFY(put(engine, { "MAPSAY12", QString("SUB Main()\r\nEND SUB"), QByteArray("\0\1\2", 3) }));
    QVERIFY(put(engine, { "JOINGAME", std::nullopt, QByteArray("\xff") }));
    QVERIFY(put(engine, { "a\tb\\c\nd", QString("é"), QByteArray() }));

    const CliRun listed = run({ "list" });
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.err, QByteArray());
    // Name, characters of the source, bytes of the data. "SUB Main()", a CRLF and "END SUB" make
    // 10 + 2 + 7 = 19; a Null source counts 0, and "é" counts 1, although it is two bytes in
    // UTF-8. Tab, line feed and backslash in a name are escaped, so each script stays one line of
    // three fields.
    QCOMPARE(listed.out,
        QByteArray("JOINGAME\t0\t1\n"
                   "MAPSAY12\t19\t3\n"
                   "a\\x09b\\\\c\\x0ad\t1\t0\n"));
}

// Export, a change made to the files as a version-control checkout on another system would
// (every name folded to lower case, one file edited, one removed, one added), import into the
// table emptied, then recompile: each step gives exactly the table it should.
void TestScriptCommands::roundTrip_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("postgresql") << "postgresql";
}

void TestScriptCommands::roundTrip()
{
    QFETCH(QString, engine);
    TestEngine db(engine);
    REQUIRE_ENGINE(db);
    QVERIFY(prepare(db));
    const QList<Row> scripts = hostileScripts();
    for (const Row &row : scripts)
        QVERIFY2(put(db, row), qPrintable(describe(row)));

    const CliRun exported = run({ "export", kFolder, "--with-data" });
    QCOMPARE(exported.err, QByteArray());
    QCOMPARE(exported.exitCode, 0);
    QMap<QString, QByteArray> expected;
    // Two files for each script. Reading *row.source needs a source to be there, which holds for
    // each row of hostileScripts().
    for (const Row &row : scripts) {
        const QString stem = ScriptFileStem(row.name);
        expected.insert(stem + SourceExtension, ansi(*row.source) + "\r\n");
        expected.insert(stem + DataExtension, row.data);
    }
    QCOMPARE(filesUnder(kFolder), expected);

    // Into the emptied table: the same table, byte for byte.
    QVERIFY(clear(db));
    const CliRun imported = run({ "import", kFolder });
    QCOMPARE(imported.err, QByteArray());
    QCOMPARE(imported.exitCode, 0);
    QCOMPARE(describe(rowsOf(db)), describe(scripts));

    // The checkout on another system.
    QList<Row> changed;
    const QString edited
        = QStringLiteral("SUB Main(Player AS LONG)\r\n   PRINT \"edited\"\r\nEND SUB");
    // The table expected after the changes: MAPSAY12 gone, CON with the edited source and its
    // compile, the rest as before.
    for (const Row &row : scripts) {
        if (row.name == QLatin1StringView("MAPSAY12"))
            continue;
        changed << (row.name == QLatin1StringView("CON") ? compiledRow(row.name, edited) : row);
    }
    changed << compiledRow("NEWONE", sourceNumbered(99));
    const QString stemOfCon = ScriptFileStem(QStringLiteral("CON"));
    // The .bin beside it still has the bytes of the old source, yet the expected row has those of
    // the edited one: import must not take stale bytes for a changed source.
    QVERIFY(writeBytes(kFolder + "/" + stemOfCon + ".bas", ansi(edited) + "\r\n"));
    // Its .bin stays behind. --delete-missing must still delete the script, as bytes alone do not
    // stand for one.
    QVERIFY(QFile::remove(kFolder + "/MAPSAY12.bas"));
    QVERIFY(writeBytes(kFolder + "/NEWONE.bas", ansi(sourceNumbered(99)) + "\r\n"));
    QDirIterator it(
        kFolder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // Collected before anything is renamed, so the iterator does not walk a tree that changes
    // under it.
    QStringList paths;
    while (it.hasNext())
        paths << it.next();
    std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        return a.size() > b.size(); // the deepest first, so that a rename keeps the rest valid
    });
    for (const QString &path : std::as_const(paths)) {
        const QFileInfo info(path);
        // A name already in lower case cannot be renamed to itself, which the second test lets
        // pass. rename() does not overwrite, so two files whose names differ only in case would
        // fail here.
        QVERIFY2(QDir(info.path()).rename(info.fileName(), info.fileName().toLower())
                || info.fileName() == info.fileName().toLower(),
            qPrintable(path));
    }

    const CliRun reimported = run({ "import", kFolder, "--delete-missing" });
    QCOMPARE(reimported.err, QByteArray());
    QCOMPARE(reimported.exitCode, 0);
    // The names must come back in their own case although the file names are now all lower case,
    // so a stem has to carry the case by other means than its letters.
    QCOMPARE(describe(rowsOf(db)), describe(changed));

    const CliRun recompiled = run({ "recompile", "--store" });
    QCOMPARE(recompiled.err, QByteArray());
    QCOMPARE(recompiled.exitCode, 0);
    // arg() fills both places of %1 with the same number, here 27. Nothing is stored because
    // import already left each row with its compiled bytes.
    QCOMPARE(recompiled.out,
        QStringLiteral("recompile: %1 scripts: %1 compiled, 0 failed, 0 stored\n")
            .arg(changed.size())
            .toUtf8());
    QCOMPARE(describe(rowsOf(db)), describe(changed));
}

// A script stored without a source is written as a mark, with its bytes beside it, and comes
// back from the files as it was, with or without its bytes.
void TestScriptCommands::nullSource()
{
    TestEngine engine(QStringLiteral("sqlite"));
    QVERIFY(prepare(engine));
    const Row server { "SERVERMADE", std::nullopt, QByteArray("\x01\x00\x02", 3) };
    QVERIFY(put(engine, server));

    QCOMPARE(run({ "export", kFolder, "--with-data" }).exitCode, 0);
    // The mark is an empty file; the bytes go beside it only with --with-data.
    QCOMPARE(filesUnder(kFolder),
        (QMap<QString, QByteArray> {
            { "SERVERMADE.null", "" }, { "SERVERMADE.bin", server.data } }));
    QCOMPARE(run({ "export", "plain" }).exitCode, 0);
    QCOMPARE(filesUnder("plain"), (QMap<QString, QByteArray> { { "SERVERMADE.null", "" } }));

    // The table holds it so: nothing is written, with or without the bytes beside the mark.
    for (const QString &folder : { kFolder, QStringLiteral("plain") }) {
        const CliRun kept = run({ "import", folder });
        QCOMPARE(kept.err, QByteArray());
        // Counts one file for either folder, so the .bin beside the mark is not counted as a
        // script.
        QCOMPARE(kept.out, QByteArray("import: 1 file: 0 stored, 1 unchanged, 0 failed\n"));
        QCOMPARE(describe(rowsOf(engine)), describe(QList<Row> { server }));
    }

    // Into an emptied table, and over a script that has a source now.
    QVERIFY(clear(engine));
    const CliRun back = run({ "import", kFolder });
    QCOMPARE(back.err, QByteArray());
    QCOMPARE(back.exitCode, 0);
    QCOMPARE(describe(rowsOf(engine)), describe(QList<Row> { server }));
    QVERIFY(clear(engine));
    // A compiled script under the same name: the mark must take away its source and, as "plain"
    // holds no bytes, its old data too.
    QVERIFY(put(engine, compiledRow("SERVERMADE", kGood)));
    const CliRun plain = run({ "import", "plain" });
    QCOMPARE(plain.err, QByteArray());
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(describe(rowsOf(engine)),
        describe(QList<Row> { { "SERVERMADE", std::nullopt, QByteArray() } }));
}

void TestScriptCommands::exportRefusesWhatTheCodePageCannotHold()
{
    TestEngine engine(QStringLiteral("sqlite"));
    QVERIFY(prepare(engine));
    QVERIFY(put(engine, compiledRow("GOOD", sourceNumbered(1))));
    QVERIFY(put(engine,
        { "POLISH", QString("SUB Main()\r\n' ok\r\n   PRINT \"Łódź\"\r\nEND SUB"),
            QByteArray("x") }));
    // The NUL is added as a character, since inside the literal it would end the string.
    QVERIFY(put(engine,
        { "NULCHAR", QString("SUB Main()\r\n") + QChar(0) + "\r\nEND SUB", QByteArray("y") }));
    // What an earlier export wrote for the script stays, as the new one could not be written.
    QVERIFY(QDir().mkdir(kFolder));
    QVERIFY(writeBytes(kFolder + "/POLISH.bas", "earlier\r\n"));

    const CliRun exported = run({ "export", kFolder });
    // One refused script is enough for exit code 1, though GOOD is still written.
    QCOMPARE(exported.exitCode, 1);
    QCOMPARE(lines(exported.err),
        QStringList({ "NULCHAR:2: a NUL character, which a script cannot hold",
            "POLISH:3: the character U+0141 'Ł' cannot be written in the code page" }));
    QCOMPARE(filesUnder(kFolder),
        (QMap<QString, QByteArray> {
            { "GOOD.bas", ansi(sourceNumbered(1)) + "\r\n" }, { "POLISH.bas", "earlier\r\n" } }));
}

void TestScriptCommands::importReportsEachFailure_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<FileMap>("files");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("stored"); // the names the table then holds

    const QByteArray good = kGood.toLatin1() + "\r\n";
    // "+good.bas" is the file of the script "good", which keeps it apart from GOOD. README.md and
    // the .bin without a source or a mark bring neither a script nor an error.
    const QMap<QString, QByteArray> mixed {
        { "GOOD.bas", good },
        { "+good.bas", good },
        { "BAD1.bas", "SUB Main()\r\n' a comment\r\n1bad\r\nEND SUB\r\n" },
        { "BAD2.bas", "PRINT \"x\"\r\n" },
        { "LONE.bas", "SUB Main()\r\n\tMain = 1\n\r\n@\r\nEND SUB\r\n" },
        { "NULCHAR.bas", QByteArray("SUB Main()\r\n\0\r\nEND SUB\r\n", 23) },
        { "DUP.bas", good },
        { "DUP.null", "" },
        { "README.md", "not a script\n" },
        { "+g%2F.bin", "only bytes" },
    };
    const QStringList failures {
        "scripts/BAD1.bas:3: Syntax error",
        "scripts/BAD2.bas:1: Statement outside of a SUB or FUNCTION",
        "scripts/DUP.bas: more than one file of one script: scripts/DUP.bas, scripts/DUP.null",
        "scripts/LONE.bas:3: Syntax error",
        "scripts/NULCHAR.bas:2: a NUL character, which a script cannot hold",
    };
    // OLD has no file but stays, as --delete-missing was not given.
    QTest::newRow("each alone") << QStringList() << mixed << 1 << failures
                                << QStringList({ "GOOD", "OLD", "good" });
    // The same files and the same messages, but the good scripts are not stored either.
    QTest::newRow("all or nothing")
        << QStringList { "--all-or-nothing" } << mixed << 1 << failures << QStringList({ "OLD" });
    QTest::newRow("all or nothing, all compile")
        << QStringList { "--all-or-nothing", "--delete-missing" }
        << QMap<QString, QByteArray> { { "GOOD.bas", good }, { "+good.bas", good } } << 0
        << QStringList() << QStringList({ "GOOD", "good" });
    // The unknown name might belong to a script that would otherwise be deleted, so OLD stays and
    // the exit code is 1. GOOD is stored all the same.
    QTest::newRow("a stranger keeps the missing")
        << QStringList { "--delete-missing" }
        << QMap<QString, QByteArray> { { "GOOD.bas", good }, { "my.script.bas", good } } << 1
        << QStringList({ "scripts/my.script.bas: not the file name of a script (see "
                         "docs/scripts-as-files.md)",
               "tervale-script-editor: the scripts without a file are kept: some file names "
               "are no script's" })
        << QStringList({ "GOOD", "OLD" });
}

void TestScriptCommands::importReportsEachFailure()
{
    QFETCH(QStringList, options);
    QFETCH(FileMap, files);
    QFETCH(int, exitCode);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, stored);

    TestEngine engine(QStringLiteral("sqlite"));
    QVERIFY(prepare(engine));
    // The one script no file stands for; whether it is still there shows if anything was deleted.
    QVERIFY(put(engine, compiledRow("OLD", sourceNumbered(7))));
    QVERIFY(QDir().mkdir(kFolder));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(writeBytes(kFolder + "/" + it.key(), it.value()));

    const CliRun imported = run(QStringList { "import", kFolder } + options);
    QCOMPARE(imported.exitCode, exitCode);
    QCOMPARE(lines(imported.err), errors);
    QStringList names;
    for (const Row &row : rowsOf(engine))
        names << row.name;
    // Sorts capitals before small letters, as the expected lists are written: GOOD, OLD, good.
    names.sort();
    QCOMPARE(names, stored);
    for (const Row &row : rowsOf(engine)) {
        // Takes in both GOOD and good, which must each hold the compiled source without the file's
        // final line end.
        if (row.name.compare("good", Qt::CaseInsensitive) == 0)
            QCOMPARE(describe(row), describe(compiledRow(row.name, kGood)));
    }
}

void TestScriptCommands::brokenIncludeIsReportedForEveryScript_data()
{
    QTest::addColumn<QByteArray>("include");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("a routine left open")
        << QByteArray("CONST Continue = 1\r\n' helpers\r\nSUB Helper()\r\n")
        << QStringList({ "FINE: NORV.INC:3: SUB without END SUB", "FIRST:1: SUB inside a routine",
               "FUNC:2: FUNCTION inside a routine", "LATER:3: SUB inside a routine" });
    // Fails inside the include before any line of the script is reached, so all four scripts get
    // the same place.
    QTest::newRow("an error of its own")
        << QByteArray("CONST Continue = 1\r\nOops\r\n")
        << QStringList({ "FINE: NORV.INC:2: Statement outside of a SUB or FUNCTION",
               "FIRST: NORV.INC:2: Statement outside of a SUB or FUNCTION",
               "FUNC: NORV.INC:2: Statement outside of a SUB or FUNCTION",
               "LATER: NORV.INC:2: Statement outside of a SUB or FUNCTION" });
    // A lone LF is a character of its line, for the include's lines as for the compiler's.
    QTest::newRow("an error after a lone LF")
        << QByteArray("CONST A = 1\r\nB = 2\nOops\r\nCONST C = 3")
        << QStringList({ "FINE: NORV.INC:2: Statement outside of a SUB or FUNCTION",
               "FIRST: NORV.INC:2: Statement outside of a SUB or FUNCTION",
               "FUNC: NORV.INC:2: Statement outside of a SUB or FUNCTION",
               "LATER: NORV.INC:2: Statement outside of a SUB or FUNCTION" });
}

void TestScriptCommands::brokenIncludeIsReportedForEveryScript()
{
    QFETCH(QByteArray, include);
    QFETCH(QStringList, errors);

    TestEngine engine(QStringLiteral("sqlite"));
    QVERIFY(prepare(engine));
    // Compiled while the include is still good; built after it is replaced, these rows would hold
    // the "<not compiled>" text instead.
    const QList<Row> scripts {
        compiledRow("FIRST", "SUB Main()\r\n   Main = Continue\r\nEND SUB"),
        compiledRow("LATER", "' one\r\n' two\r\nSUB Main()\r\nEND SUB\r\n"),
        compiledRow("FUNC", "CONST X = 2\r\nFUNCTION F() AS LONG\r\nEND FUNCTION"),
        compiledRow("FINE", "CONST Y = 3"),
    };
    for (const Row &row : scripts)
        QVERIFY(put(engine, row));
    QVERIFY(writeBytes(QStringLiteral("NORV.INC"), include));

    const CliRun recompiled = run({ "recompile", "--store" });
    QCOMPARE(recompiled.exitCode, 1);
    QCOMPARE(lines(recompiled.err), errors); // in the order of the names
    // What did not compile keeps its bytes.
    QCOMPARE(describe(rowsOf(engine)), describe(scripts));
}

void TestScriptCommands::recompileStores_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << "sqlite";
    QTest::newRow("postgresql") << "postgresql";
}

void TestScriptCommands::recompileStores()
{
    QFETCH(QString, engine);
    TestEngine db(engine);
    REQUIRE_ENGINE(db);
    QVERIFY(prepare(db));
    // The one row that --store must change: its source compiles, but its data is something else.
    const Row old { "OLDBYTES", sourceNumbered(1), QByteArray("stale") };
    const Row current = compiledRow("CURRENT", sourceNumbered(2));
    const Row broken { "BROKEN", QString("SUB Main()\r\n@\r\nEND SUB"), QByteArray("kept") };
    const Row noSource { "NOSOURCE", std::nullopt, QByteArray("server") };
    for (const Row &row : { old, current, broken, noSource })
        QVERIFY(put(db, row));
    const QStringList before = describe(rowsOf(db));

    // Without --store this only checks: OLDBYTES counts as compiled, yet its stale bytes must
    // still be there afterwards.
    const CliRun checked = run({ "recompile" });
    QCOMPARE(checked.exitCode, 1);
    QCOMPARE(lines(checked.err), QStringList({ "BROKEN:2: Syntax error" }));
    QCOMPARE(checked.out,
        QByteArray("recompile: 4 scripts: 2 compiled, 1 failed, 1 without a source\n"));
    QCOMPARE(describe(rowsOf(db)), before);

    // --quiet drops the summary but neither the error line nor the exit code.
    const CliRun stored = run({ "recompile", "--store", "--quiet" });
    QCOMPARE(stored.exitCode, 1);
    QCOMPARE(lines(stored.err), QStringList({ "BROKEN:2: Syntax error" }));
    QCOMPARE(stored.out, QByteArray());
    // BROKEN keeps its bytes because there is nothing to replace them with, and NOSOURCE because
    // there is nothing to compile.
    QCOMPARE(describe(rowsOf(db)),
        describe({ compiledRow(old.name, *old.source), current, broken, noSource }));

    // The run before brought OLDBYTES up to date, so now 2 compile and 0 are stored.
    const CliRun again = run({ "recompile", "--store" });
    QCOMPARE(again.out,
        QByteArray("recompile: 4 scripts: 2 compiled, 1 failed, 0 stored, 1 without a source\n"));
}

void TestScriptCommands::progressOnATerminal_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("progress, one job") << QStringList { "-j1" };
    // Must give the same lines in the same order as one job, as both are held against one pattern.
    QTest::newRow("progress, four jobs") << QStringList { "--jobs", "4" };
    QTest::newRow("quiet") << QStringList { "--quiet" };
}

// On a terminal, standard error shows the run's progress on one line (done/total, then the
// rate and the time left once a script is done, and the script being compiled), cleared for
// each failure line and at the end; the summary goes to standard output.
void TestScriptCommands::progressOnATerminal()
{
    QFETCH(QStringList, options);
    TestEngine engine(QStringLiteral("sqlite"));
    QVERIFY(prepare(engine));
    QVERIFY(put(engine, compiledRow("A", sourceNumbered(1))));
    QVERIFY(put(engine, { "B", QString("SUB Main()\r\n@\r\nEND SUB"), QByteArray() }));
    QVERIFY(put(engine, compiledRow("C", sourceNumbered(3))));

    const TerminalRun run
        = runOnTerminal(QStringList { "recompile", "--database", m_database } + options);
    QCOMPARE(run.exitCode, 1);
    const bool quiet = options.contains("--quiet");
    QCOMPARE(
        run.out, quiet ? QByteArray() : QByteArray("recompile: 3 scripts: 2 compiled, 1 failed\n"));
    const QString terminal = QString::fromUtf8(run.terminal);
    // Encoded so that a failure message shows the carriage returns and escapes instead of acting
    // on them.
    const QString shown = QString(terminal).toUtf8().toPercentEncoding();
    if (quiet) {
        // The tool's "\n" arrives as "\r\n" because the terminal adds the carriage return.
        QCOMPARE(terminal, QStringLiteral("B:2: Syntax error\r\n"));
        return;
    }
    // \r goes back to the start of the line and \x1b[K erases to its end. [0/3] has no rate yet,
    // as nothing is done; B's failure line comes after a clear and before [2/3], so it stays on
    // the screen; the last clear leaves no progress behind.
    const QRegularExpression steps(
        QStringLiteral("^\\r\\[0/3\\]: A\\x1b\\[K"
                       "\\r\\[1/3\\] [0-9.]+/s, [0-9]+:[0-9][0-9] left: B\\x1b\\[K"
                       "\\r\\x1b\\[KB:2: Syntax error\\r\\n"
                       "\\r\\[2/3\\] [0-9.]+/s, [0-9]+:[0-9][0-9] left: C\\x1b\\[K"
                       "\\r\\x1b\\[K$"));
    QVERIFY2(steps.match(terminal).hasMatch(), qPrintable(shown));
}

// The command line asks for no password: a database that needs one it does not get is an
// error told on standard error (with no display, a prompt would end the run with a crash).
void TestScriptCommands::noPasswordPrompt()
{
    TestEngine engine(QStringLiteral("postgresql"));
    REQUIRE_ENGINE(engine);
    // Calls the engine directly and not this class's prepare(), which would run a storing command
    // first; this test needs no table.
    m_database = engine.prepare(m_work->path());
    QProcessEnvironment env;
    env.insert(QStringLiteral("PGPASSWORD"), QString());
    // Points libpq at a file that does not exist, so it cannot find a password in the tester's own
    // ~/.pgpass.
    env.insert(QStringLiteral("PGPASSFILE"), m_work->path() + "/no-such-file");
    const CliRun listed = runCli({ "list", "--database", m_database }, m_work->path(), env);
    QVERIFY(!listed.crashed);
    QCOMPARE(listed.exitCode, 1);
    QCOMPARE(listed.out, QByteArray());
    // The whole message must fit on one line that begins with the tool's name, even where the
    // database's own error text has several.
    QVERIFY2(listed.err.startsWith("tervale-script-editor: ") && lines(listed.err).size() == 1,
        listed.err.constData());
}

QTEST_GUILESS_MAIN(TestScriptCommands)
#include "tst_scriptcommands.moc"

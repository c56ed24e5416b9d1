#include "clirun.h"
#include "scriptfilenames.h"
#include "testengine.h"
#include "workdir.h"

#include <QDirIterator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// A folder of scripts as someone else left it: links, FIFOs, devices, huge files, names that
// are not UTF-8 or too long, an operator's own files, a killed export's leftovers. Export and
// import keep to the folder, never wait or fill memory, and say what they did not do.
namespace {

// Becomes NORV.INC in init(). kGood uses Continue, so it would not compile without this constant.
const QByteArray kInclude = "CONST Continue = 1\r\n";
const QString kFolder = QStringLiteral("scripts");
// A source as a file holds it, with CRLF after the last line as well. The table holds the same
// text without that final CRLF, which export adds and import takes off.
const QByteArray kGood = "SUB Main()\r\n   Main = Continue\r\nEND SUB\r\n";

// Drops just the one empty piece that split() leaves after a final line feed: "a\n" gives one line
// and empty output gives none, while a blank line in the output still counts.
QStringList lines(const QByteArray &text)
{
    QStringList result = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// Every entry under `dir` (links as links), by path, with what it is or holds.
QMap<QString, QByteArray> entriesUnder(const QString &dir)
{
    QMap<QString, QByteArray> entries;
    const QDir top(QDir(dir).absolutePath());
    // System is needed for FIFOs, devices and links to nothing, which QDir otherwise leaves out;
    // Hidden is needed for the dot files of a running export. Without FollowSymlinks the iterator
    // does not enter linked folders.
    QDirIterator it(top.path(),
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // The link test must come first, since isDir() and isFile() look at the target: a link to
        // a file would otherwise pass for the file itself. Only regular files are read, because
        // reading a FIFO could wait without end.
        QByteArray what = info.isSymLink() ? "-> " + info.symLinkTarget().toUtf8()
            : info.isDir()                 ? QByteArray("<dir>")
            : info.isFile()                ? readBytes(path)
                                           : QByteArray("<special>");
        entries.insert(top.relativeFilePath(path), what);
    }
    return entries;
}

} // namespace

// The members are set anew by init() before each test. A test may point m_database elsewhere for
// its own runs, as serverTextIsEscaped() does.
class TestScriptFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exportReplacesWhatIsNoFile_data();
    void exportReplacesWhatIsNoFile();
    void exportRefusesALinkedFolder();
    void exportGoesOnPastALongName();
    void exportKeepsWhatItDidNotWrite();
    void pruneRemovesOnlyWhatAnExportWrote();
    void exportCleansUpAKilledExport();
    void exportSaysWhyAWriteFailed();
    void importReportsWhatItCannotRead_data();
    void importReportsWhatItCannotRead();
    void importTakesLfLineEnds();
    void dryRunChangesNothing();
    void percentInANameIsPrinted();
    void serverTextIsEscaped();

private:
    CliRun run(QStringList arguments);
    void put(const QString &name, const std::optional<QString> &source, const QByteArray &data);
    QStringList names();
    QStringList rows();

    std::unique_ptr<WorkDir> m_work;
    std::unique_ptr<TestEngine> m_engine;
    QString m_database;
    QString m_outside; // a folder beside the work folder that nothing may write into
};

void TestScriptFiles::init()
{
    // Comes first because the relative paths below, like those in the tests, count on the work
    // folder being the current one.
    m_work = std::make_unique<WorkDir>();
    QVERIFY(QFile::copy(QStringLiteral(NORV_STANDIN), QStringLiteral("NORV.EXE")));
    // QFile::copy() takes over the source's permissions, so they are set here to let the copy be
    // run and written whatever the source had.
    QVERIFY(QFile::setPermissions(
        QStringLiteral("NORV.EXE"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(writeBytes(QStringLiteral("NORV.INC"), kInclude));
    m_engine = std::make_unique<TestEngine>(QStringLiteral("sqlite"));
    m_database = m_engine->prepare(m_work->path());
    // put() inserts straight into Scripts, so this run has to come before any test body.
    QCOMPARE(run({ "recompile", "--store" }).exitCode, 0); // a storing command makes it
    QVERIFY(QDir().mkdir(QStringLiteral("outside")));
    m_outside = QDir(QStringLiteral("outside")).absolutePath();
}

void TestScriptFiles::cleanup()
{
    // The engine was prepared inside the work folder, so it is let go before the folder is.
    m_engine.reset();
    m_work.reset();
}

// Callers give the command and its options only; the database is added at the end. m_database is
// read at each call, so assigning it redirects the runs that follow.
CliRun TestScriptFiles::run(QStringList arguments)
{
    arguments << QStringLiteral("--database") << m_database;
    QProcessEnvironment env; // the history and recovery files of the test's own
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_work->path() + QStringLiteral("/data"));
    return runCli(arguments, m_work->path(), env);
}

// Writes the row directly, past the editor, so no version of the script is kept and nothing is
// compiled. That lets tests store broken sources and arbitrary bytes. A source of nullopt is
// stored as NULL, not as empty text. QVERIFY2 returns from this helper only; the calling test goes
// on, though it is marked as failed.
void TestScriptFiles::put(
    const QString &name, const std::optional<QString> &source, const QByteArray &data)
{
    QSqlQuery q(m_engine->checker());
    q.prepare(QStringLiteral("INSERT INTO Scripts (Name, Source, Data) VALUES (?, ?, ?)"));
    q.addBindValue(name);
    q.addBindValue(source ? QVariant(*source) : QVariant(QMetaType::fromType<QString>()));
    q.addBindValue(data);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

QStringList TestScriptFiles::rows()
{
    QSqlQuery q(m_engine->checker());
    // Source IS NULL is a column of its own because NULL and empty text both read back as an empty
    // string. hex() makes the bytes comparable as text. No order is asked for, so the rows are
    // sorted below.
    q.exec(QStringLiteral("SELECT Name, Source IS NULL, Source, hex(Data) FROM Scripts"));
    QStringList found;
    while (q.next()) {
        found << QStringList { q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
            q.value(3).toString() }
                     .join('|');
    }
    found.sort();
    return found;
}

QStringList TestScriptFiles::names()
{
    QSqlQuery q(m_engine->checker());
    q.exec(QStringLiteral("SELECT Name FROM Scripts ORDER BY Name"));
    QStringList found;
    while (q.next())
        found << q.value(0).toString();
    return found;
}

// A link or a special file where a script's file goes is replaced by the file; what it led
// to is neither written nor made.
void TestScriptFiles::exportReplacesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to a file outside") << "link";
    QTest::newRow("a link to a missing file") << "dangling";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a link to /dev/zero") << "zero";
    QTest::newRow("a 1 GiB file") << "huge";
}

void TestScriptFiles::exportReplacesWhatIsNoFile()
{
    QFETCH(QString, kind);
    put("JOINGAME", QString("SUB Main()\r\nEND SUB"), "bytes");
    QVERIFY(QDir().mkdir(kFolder));
    const QString target = m_outside + "/victim.bas";
    const QByteArray path = (kFolder + "/JOINGAME.bas").toUtf8();
    // JOINGAME is its own stem, so each kind of obstacle sits exactly where export puts the file.
    if (kind == "link") {
        QVERIFY(writeBytes(target, "precious"));
        QVERIFY(QFile::link(target, path));
    } else if (kind == "dangling") {
        // The target is not made here. An export that wrote through the link would create it, and
        // the check of the outside folder would find it.
        QVERIFY(QFile::link(target, path));
    } else if (kind == "zero") {
        QVERIFY(QFile::link("/dev/zero", path));
    } else if (kind == "huge") {
        QFile huge(QString::fromUtf8(path));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(qint64(1) << 30)); // sparse
    } else {
        // Opening a FIFO for writing waits until someone reads it, so an export that opened it in
        // place would hang here.
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    }

    const CliRun exported = run({ "export", kFolder, "--with-data" });
    QCOMPARE(exported.err, QByteArray());
    QCOMPARE(exported.exitCode, 0);
    // The stored source has no final CRLF and the file has one. The comparison also shows that no
    // temporary file stayed behind.
    QCOMPARE(entriesUnder(kFolder),
        (QMap<QString, QByteArray> {
            { "JOINGAME.bas", "SUB Main()\r\nEND SUB\r\n" }, { "JOINGAME.bin", "bytes" } }));
    const QMap<QString, QByteArray> outside = kind == "link"
        ? QMap<QString, QByteArray> { { "victim.bas", "precious" } }
        : QMap<QString, QByteArray>();
    QCOMPARE(entriesUnder(m_outside), outside);
}

// A long name's folder that is a link is refused; the other scripts are written.
void TestScriptFiles::exportRefusesALinkedFolder()
{
    const QString longName(250, QLatin1Char('A'));
    put(longName, QString("' long"), QByteArray());
    put("SHORT", QString("' short"), QByteArray());
    QVERIFY(QDir().mkdir(kFolder));
    // A stem is cut after 240 characters, so the name of 250 goes into a folder of 240 letters as
    // a file of ten. The link takes that folder's place.
    QVERIFY(QFile::link(m_outside, kFolder + "/" + QString(240, QLatin1Char('A'))));

    const CliRun exported = run({ "export", kFolder });
    QCOMPARE(exported.exitCode, 1);
    QCOMPARE(lines(exported.err),
        QStringList({ longName + ": scripts/" + QString(240, QLatin1Char('A'))
            + ": a link where a folder of the export goes; not followed" }));
    QCOMPARE(entriesUnder(m_outside), (QMap<QString, QByteArray>()));
    QCOMPARE(readBytes(kFolder + "/SHORT.bas"), QByteArray("' short\r\n"));
}

// A name whose file's path is longer than the system takes is reported alone.
void TestScriptFiles::exportGoesOnPastALongName()
{
    // The cut into parts gives 42 parts and 41 slashes, 10041 characters, well over 4095.
    const QString tenThousand(10000, QLatin1Char('N'));
    // Short as a name but long as a path: each character is three bytes in UTF-8 and so nine
    // characters when escaped, 460 * 9 = 4140 before any slash.
    const QString cjk(460, QChar(0x6F22));
    put(tenThousand, QString("' 1"), QByteArray());
    put(cjk, QString("' 2"), QByteArray());
    put("AFTER", QString("' 3"), QByteArray());
    put("BEFORE", QString("' 4"), QByteArray());

    const CliRun exported = run({ "export", kFolder });
    QCOMPARE(exported.exitCode, 1);
    const QStringList errors = lines(exported.err);
    QCOMPARE(errors.size(), 2);
    // Only the two ends of the message are compared, which leaves the length itself open.
    for (const QString &error : errors) {
        QVERIFY2(error.contains(": the file's path would be "), qPrintable(error.right(200)));
        QVERIFY2(error.endsWith("bytes long, more than this system takes (4095); not written"),
            qPrintable(error.right(200)));
    }
    QVERIFY(errors[0].startsWith(tenThousand + ": "));
    QVERIFY(errors[1].startsWith(cjk + ": "));
    // No folder for the long names appears either, so their paths are turned down before anything
    // is made for them.
    QCOMPARE(entriesUnder(kFolder),
        (QMap<QString, QByteArray> { { "AFTER.bas", "' 3\r\n" }, { "BEFORE.bas", "' 4\r\n" } }));
    QCOMPARE(exported.out, QByteArray("export: 2 scripts written to scripts, 2 failed\n"));
}

// An operator's file of a script that the table does not hold stays, with and without
// --prune (no version of the script was kept here), and a file whose name is no script's,
// and compiled bytes that this export did not write.
void TestScriptFiles::exportKeepsWhatItDidNotWrite()
{
    put("JOINGAME", QString("' joins"), QByteArray());
    QVERIFY(QDir().mkdir(kFolder));
    // Three reasons to stay: LFEVENT is a valid stem of a script that is not stored, JOINGAME.bin
    // belongs to a stored script but this run has no --with-data, and "my.notes" is no stem
    // because of its bare dot. Only the first counts as a file of a script no longer stored, hence
    // "1 file" in the summary.
    const QMap<QString, QByteArray> operatorFiles {
        { "LFEVENT.bas", "SUB Main()\r\n' not yet stored\r\nEND SUB\r\n" },
        { "JOINGAME.bin", "old bytes" },
        { "my.notes.bas", "my notes" },
    };
    for (auto it = operatorFiles.cbegin(); it != operatorFiles.cend(); ++it)
        QVERIFY(writeBytes(kFolder + "/" + it.key(), it.value()));
    QMap<QString, QByteArray> expected = operatorFiles;
    expected.insert("JOINGAME.bas", "' joins\r\n");

    const CliRun exported = run({ "export", kFolder });
    QCOMPARE(exported.err, QByteArray());
    QCOMPARE(exported.exitCode, 0);
    QCOMPARE(exported.out,
        QByteArray("export: 1 script written to scripts, 1 file of scripts no longer stored "
                   "kept\n"));
    QCOMPARE(entriesUnder(kFolder), expected);

    // --prune names what it keeps on the error output, but keeping a file is no failure and the
    // exit code stays 0.
    const CliRun pruned = run({ "export", kFolder, "--prune" });
    QCOMPARE(pruned.exitCode, 0);
    QCOMPARE(lines(pruned.err),
        QStringList({ "scripts/LFEVENT.bas: kept: not what an export of the script wrote" }));
    QCOMPARE(entriesUnder(kFolder), expected);
}

// Of the files of scripts no longer stored, --prune removes those that an export of a kept
// version wrote, each named, and keeps an edited one and one of a script never stored.
void TestScriptFiles::pruneRemovesOnlyWhatAnExportWrote()
{
    QVERIFY(QDir().mkdir("in"));
    const QByteArray other = "SUB Main()\r\n   Main = 2\r\nEND SUB\r\n";
    for (const char *name : { "KEEP", "OLD", "EDITED" })
        QVERIFY(writeBytes(QString("in/%1.bas").arg(QLatin1StringView(name)), kGood));
    // The stem +old is the script "old", a case twin of OLD. Its text differs from the others, so
    // that its first version can be told from the one stored later.
    QVERIFY(writeBytes("in/+old.bas", other));
    QCOMPARE(run({ "import", "in" }).exitCode, 0);
    // Leaves a .bas and a .bin for each of the four scripts, the files that --prune judges further
    // down.
    QCOMPARE(run({ "export", kFolder, "--with-data" }).exitCode, 0);
    // "old" is stored again below: the export of its first version is still one of its versions.
    QVERIFY(writeBytes(kFolder + "/EDITED.bas", "SUB Main()\r\n' edited\r\nEND SUB\r\n"));
    // Holds the very text that other scripts had, yet must stay: a file is compared with the
    // versions of its own script, and LFEVENT has none.
    QVERIFY(writeBytes(kFolder + "/LFEVENT.bas", kGood));
    for (const char *name : { "OLD", "EDITED", "+old" })
        QVERIFY(QFile::remove(QString("in/%1.bas").arg(QLatin1StringView(name))));
    QVERIFY(writeBytes("in/+old.bas", kGood));
    // Runs without --delete-missing, so OLD and EDITED stay stored and only "old" gets its second
    // version. The next import deletes all three and leaves their kept versions behind.
    QCOMPARE(run({ "import", "in" }).exitCode, 0);
    QVERIFY(QFile::remove("in/+old.bas"));
    QCOMPARE(run({ "import", "in", "--delete-missing" }).exitCode, 0);
    QCOMPARE(names(), QStringList({ "KEEP" }));

    const CliRun dry = run({ "export", kFolder, "--prune", "--dry-run" });
    QCOMPARE(dry.exitCode, 0);
    QVERIFY2(dry.out.contains("would remove scripts/OLD.bas\n"), dry.out.constData());
    QVERIFY(QFile::exists(kFolder + "/OLD.bas"));

    const CliRun pruned = run({ "export", kFolder, "--prune" });
    QCOMPARE(pruned.exitCode, 0);
    // Each file is judged alone: the edited EDITED.bas stays while its untouched EDITED.bin goes.
    // That makes five removed and two kept, as the summary says.
    QCOMPARE(lines(pruned.err),
        QStringList({ "removed scripts/+old.bas", "removed scripts/+old.bin",
            "scripts/EDITED.bas: kept: not what an export of the script wrote",
            "removed scripts/EDITED.bin",
            "scripts/LFEVENT.bas: kept: not what an export of the script wrote",
            "removed scripts/OLD.bas", "removed scripts/OLD.bin" }));
    QStringList left = entriesUnder(kFolder).keys();
    QCOMPARE(left, QStringList({ "EDITED.bas", "KEEP.bas", "KEEP.bin", "LFEVENT.bas" }));
    QCOMPARE(pruned.out,
        QByteArray("export: 1 script written to scripts, 5 earlier files removed, 2 files of "
                   "scripts no longer stored kept\n"));
}

// Temporary files carry the process id of the export that made them. Those of a process that is
// gone are removed, in the subfolders too, and those of a living one are left alone.
void TestScriptFiles::exportCleansUpAKilledExport()
{
    put("JOINGAME", QString("' joins"), QByteArray());
    // The folder holds nothing but the leftover and is missing from the expected entries, so
    // export must also remove a part folder that the clean-up emptied.
    QVERIFY(QDir().mkpath(kFolder + "/" + QString(240, QLatin1Char('A'))));
    // A process id that no process has, and one that runs (this test's).
    const QString dead = ".tervale-export-2147483647-3";
    const QString running = ".tervale-export-" + QString::number(::getpid()) + "-1";
    QVERIFY(writeBytes(kFolder + "/" + dead, "half"));
    QVERIFY(writeBytes(kFolder + "/" + QString(240, QLatin1Char('A')) + "/" + dead, "half"));
    QVERIFY(writeBytes(kFolder + "/" + running, "being written"));

    const CliRun exported = run({ "export", kFolder });
    QCOMPARE(exported.err, QByteArray());
    QCOMPARE(exported.exitCode, 0);
    QCOMPARE(entriesUnder(kFolder),
        (QMap<QString, QByteArray> {
            { "JOINGAME.bas", "' joins\r\n" }, { running, "being written" } }));
}

// A full disk is told in the system's words; the summary counts what was written.
void TestScriptFiles::exportSaysWhyAWriteFailed()
{
    put("FIRST", QString("' small"), QByteArray());
    // 100000 bytes do not fit into the 64 KiB file system mounted below, while the small scripts
    // do.
    put("SECOND", QString(100000, QLatin1Char('x')), QByteArray());
    put("THIRD", QString("' small"), QByteArray());
    QVERIFY(QDir().mkdir(kFolder));
    // A small file system of its own, in a mount namespace of its own.
    QProcess probe;
    // Tries the same namespaces with a command that does nothing, so that a system that forbids
    // them, or has no unshare, skips the test instead of failing it.
    probe.start("unshare", { "--user", "--map-root-user", "--mount", "true" });
    if (!probe.waitForFinished(-1) || probe.exitCode() != 0)
        QSKIP("no mount namespace here for a small file system");
    // Does not go through run(), as unshare is the program here and the database has to be named
    // by hand. The shell mounts over "scripts" and then becomes the editor; the second "sh" fills
    // $0, so "$@" is just the editor and its arguments. The mount ends with the process, so the
    // files cannot be looked at afterwards.
    const CliRun exported
        = runCli({ "--user", "--map-root-user", "--mount", "sh", "-c",
                     "mount -t tmpfs -o size=64k none scripts && exec \"$@\"", "sh", TERVALE_EDITOR,
                     "export", kFolder, "--database", m_database },
            m_work->path(), QProcessEnvironment(), QStringLiteral("unshare"));
    QCOMPARE(exported.exitCode, 1);
    QCOMPARE(lines(exported.err),
        QStringList({ "tervale-script-editor: scripts/SECOND.bas: cannot write: No space left "
                      "on device" }));
    // Unlike a path that is too long, a full disk ends the run: FIRST is counted and THIRD is not
    // tried.
    QCOMPARE(exported.out, QByteArray("export: 1 script written to scripts; stopped\n"));
}

// Each entry that may hold a script's file but cannot be read is named; none makes import
// wait or fill its memory, and each keeps the scripts without a file from being deleted.
void TestScriptFiles::importReportsWhatItCannotRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("entry"); // its name in the folder
    QTest::addColumn<QString>("error");
    QTest::newRow("a link to a script's file")
        << "link" << QByteArray("JOINGAME.bas")
        << "scripts/JOINGAME.bas: a link, which is not followed; not read";
    QTest::newRow("a link to /dev/zero")
        << "zero" << QByteArray("ZERO.bas")
        << "scripts/ZERO.bas: a link, which is not followed; not read";
    QTest::newRow("a FIFO") << "fifo" << QByteArray("PIPE.bas")
                            << "scripts/PIPE.bas: not a regular file; not read";
    QTest::newRow("a device") << "device" << QByteArray("DEV.bas")
                              << "scripts/DEV.bas: not a regular file; not read";
    QTest::newRow("a 1 GiB file") << "huge" << QByteArray("HUGE.bas")
                                  << "scripts/HUGE.bas: cannot read: Larger than 64 MiB";
    QTest::newRow("a name that is not UTF-8")
        << "file" << QByteArray("BAD\xff\xfe.bas")
        << "scripts/BAD\\udcff\\udcfe.bas: the name is not UTF-8; not read";
    // The name has no .bas, but a folder may hold the later parts of long names, so a linked one
    // could hide scripts and is reported.
    QTest::newRow("a linked folder") << "folderlink" << QByteArray("LINKED")
                                     << "scripts/LINKED: a link, which is not followed; not read";
}

void TestScriptFiles::importReportsWhatItCannotRead()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, entry);
    QFETCH(QString, error);
    put("JOINGAME", QString("' stored"), QByteArray());
    // OTHER has no file, so a complete import with --delete-missing would delete it. It shows
    // whether the unread entry holds the deletion back.
    put("OTHER", QString("' no file"), QByteArray());
    QVERIFY(QDir().mkdir(kFolder));
    QVERIFY(writeBytes(kFolder + "/GOOD.bas", kGood));
    QVERIFY(writeBytes(m_outside + "/JOINGAME.bas", kGood));
    const QByteArray path = kFolder.toUtf8() + "/" + entry;
    if (kind == "link") {
        QCOMPARE(::symlink((m_outside + "/JOINGAME.bas").toUtf8().constData(), path), 0);
    } else if (kind == "zero") {
        QCOMPARE(::symlink("/dev/zero", path), 0);
    } else if (kind == "fifo") {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (kind == "device") {
        // Making a device node takes a privilege that an ordinary user lacks, so a refusal skips
        // the row.
        if (::mknod(path.constData(), S_IFCHR | 0600, makedev(1, 5)) != 0)
            QSKIP("no device nodes may be made here");
    } else if (kind == "huge") {
        QFile huge(QString::fromUtf8(path));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(qint64(1) << 30)); // sparse
    } else if (kind == "folderlink") {
        QCOMPARE(::symlink(m_outside.toUtf8().constData(), path), 0);
    } else {
        // Uses the system call with the raw bytes, because a QFile name is a QString and could not
        // carry this one unchanged.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, kGood.constData(), size_t(kGood.size())), ssize_t(kGood.size()));
        ::close(fd);
    }

    const CliRun imported = run({ "import", kFolder, "--delete-missing" });
    QCOMPARE(imported.exitCode, 1);
    QCOMPARE(lines(imported.err),
        QStringList({ error,
            "tervale-script-editor: the scripts without a file are kept: some files could not "
            "be read as a script's" }));
    // GOOD is stored although its neighbour could not be read; only the deletion is called off.
    QCOMPARE(names(), QStringList({ "GOOD", "JOINGAME", "OTHER" }));
}

// A file made with LF line ends reads each LF as a line end, in its lines' numbers too.
void TestScriptFiles::importTakesLfLineEnds()
{
    QVERIFY(QDir().mkdir(kFolder));
    QVERIFY(writeBytes(kFolder + "/UNIX.bas", "SUB Main()\n   Main = Continue\nEND SUB\n"));
    // The @ stands on the second line, so the error must say 2 although no line ends in CRLF.
    QVERIFY(writeBytes(kFolder + "/BROKEN.bas", "SUB Main()\n@\nEND SUB\n"));

    const CliRun imported = run({ "import", kFolder });
    QCOMPARE(lines(imported.err), QStringList({ "scripts/BROKEN.bas:2: Syntax error" }));
    QSqlQuery q(m_engine->checker());
    QVERIFY(q.exec("SELECT Source FROM Scripts WHERE Name = 'UNIX'") && q.next());
    // Each LF has become CRLF and the last line end is gone, the same stored form that a CRLF file
    // gives.
    QCOMPARE(q.value(0).toString(), QString("SUB Main()\r\n   Main = Continue\r\nEND SUB"));
}

// A dry run must tell what a real one would do and leave both the folder and the table as they
// were, compared here before and after.
void TestScriptFiles::dryRunChangesNothing()
{
    // chopped(2) takes off the final CRLF, so the stored source already equals that of KEPT.bas.
    // With "old" as its bytes the script is still expected under "would store", not as unchanged.
    put("KEPT", QString(QString::fromLatin1(kGood).chopped(2)), QByteArray("old"));
    put("GONE", QString("' no file"), QByteArray());
    QVERIFY(QDir().mkdir(kFolder));
    QVERIFY(writeBytes(kFolder + "/KEPT.bas", kGood));
    QVERIFY(writeBytes(kFolder + "/NEW.bas", kGood));
    const QMap<QString, QByteArray> before = entriesUnder(kFolder);
    const QStringList stored = rows();

    const CliRun exported = run({ "export", kFolder, "--with-data", "--dry-run" });
    QCOMPARE(exported.err, QByteArray());
    // Each stored script gives two files because of --with-data. NEW.bas is the one file without a
    // stored script; it is only counted, as --prune is not given.
    QCOMPARE(lines(exported.out),
        QStringList({ "would write scripts/GONE.bas", "would write scripts/GONE.bin",
            "would write scripts/KEPT.bas", "would write scripts/KEPT.bin",
            "export: 2 scripts would be written to scripts, 1 file of scripts no longer stored "
            "kept" }));
    const CliRun imported = run({ "import", kFolder, "--delete-missing", "--dry-run" });
    QCOMPARE(imported.err, QByteArray());
    QCOMPARE(lines(imported.out),
        QStringList({ "would store KEPT", "would store NEW", "would delete GONE",
            "import: 2 files: 2 would be stored, 0 unchanged, 0 failed, 1 would be deleted" }));
    QCOMPARE(entriesUnder(kFolder), before);
    // rows() covers source and bytes, so a changed value would show even if the names stayed the
    // same.
    QCOMPARE(rows(), stored);
}

// A name that holds '%' and a digit is printed as it is, not as a place for a value.
void TestScriptFiles::percentInANameIsPrinted()
{
    // The %2 in this name is what QString::arg() takes for a placeholder. If the name were put
    // into a message before a later arg() call, a piece of it would be replaced.
    put("a%2Fb", QString("SUB Main()\r\n@\r\nEND SUB"), QByteArray());
    const CliRun recompiled = run({ "recompile" });
    QCOMPARE(recompiled.exitCode, 1);
    QCOMPARE(lines(recompiled.err), QStringList({ "a%2Fb:2: Syntax error" }));
}

// A trigger's text is printed with its control characters escaped, and the driver's own lines
// (a notice) are not printed at all.
void TestScriptFiles::serverTextIsEscaped()
{
    TestEngine engine(QStringLiteral("postgresql"));
    REQUIRE_ENGINE(engine);
    // Sends the following run() calls to PostgreSQL instead of the database from init(), which
    // stays unused here.
    m_database = engine.prepare(m_work->path());
    // The trigger below needs the Scripts table to exist.
    QCOMPARE(run({ "recompile", "--store" }).exitCode, 0);
    QSqlQuery q(engine.checker());
    // The doubled backslashes leave \x1b and \n to PostgreSQL, whose E'' strings turn them into a
    // real escape character and a real line break. The notice tests the driver's own output, the
    // exception the error that import reports.
    QVERIFY2(q.exec("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN "
                    "RAISE NOTICE E'driver line\\x1b[2J'; "
                    "RAISE EXCEPTION E'refused \\x1b[31mred\\nsecond'; END $$ LANGUAGE plpgsql"),
        qPrintable(q.lastError().text()));
    QVERIFY2(q.exec("CREATE TRIGGER refuse BEFORE INSERT ON Scripts FOR EACH ROW EXECUTE "
                    "FUNCTION refuse()"),
        qPrintable(q.lastError().text()));
    QVERIFY(QDir().mkdir(kFolder));
    QVERIFY(writeBytes(kFolder + "/GOOD.bas", kGood));

    const CliRun imported = run({ "import", kFolder });
    QCOMPARE(imported.exitCode, 1);
    // No raw escape character may reach the terminal; the next check wants it spelled out as the
    // four characters \x1b instead.
    QVERIFY2(!imported.err.contains('\x1b'), imported.err.constData());
    QVERIFY2(imported.err.contains("refused \\x1b[31mred"), imported.err.constData());
    QVERIFY2(!imported.err.contains("driver line"), imported.err.constData());
    // The line break inside the exception's text must not start a second line, so one failure
    // stays one line.
    QCOMPARE(lines(imported.err).size(), 1);
}

QTEST_GUILESS_MAIN(TestScriptFiles)
#include "tst_scriptfiles.moc"

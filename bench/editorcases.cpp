// The editor's cases: opening a large script, selecting an error line in it, and the memory
// the tool holds with a very large script open.
#include "benchdb.h"
#include "benchenv.h"
#include "editorwatch.h"
#include "fixture.h"

#include "tervalescripteditor.h"
#include "codebox.h"
#include "editcontrol.h"
#include "scripttable.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QWindow>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char **environ;

using namespace benchdb;

namespace {

constexpr int kLines = 100000;
const QString kBigName = QStringLiteral("BIGSCRIPT");

// A stored source as the editor leaves it: CR LF between lines, none after the last.
std::string storedSource(int lines)
{
    std::string source = fixture::scriptText(lines);
    source.resize(source.size() - 2);
    return source;
}

void enter(const std::string &dir)
{
    fixture::makeDirectory(dir);
    if (::chdir(dir.c_str()) != 0)
        fixture::fail("cannot enter " + dir);
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

QDialog *dialogOf(QWidget *box)
{
    auto *dialog = qobject_cast<QDialog *>(box->window());
    if (!dialog)
        fixture::fail("the code box is not in the editor dialog");
    return dialog;
}

void showLauncher(TervaleScriptEditor &launcher)
{
    launcher.show();
    for (int i = 0; i < 50 && !launcher.windowHandle()->isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    settle();
}

} // namespace

CaseResult benchOpenScript(const BenchEnv &env)
{
    CaseResult r { "open a large script",
        "launcher click (prompt answered at once) to the editor's first paint, "
        "100,000-line source from the table",
        "new QPlainTextEdit of the code box's size: setPlainText of the same text, "
        "show, to its first paint",
        {}, {}, 1.3 };
    const std::string dir = env.workRoot + "/openscript";
    enter(dir);
    Db db;
    auto table = makeDatabase(dir, 1000, db);
    const std::string source = storedSource(kLines);
    putScript(db, kBigName.toStdString(), source);
    const QString text = QString::fromLatin1(source.data(), qsizetype(source.size()));

    TervaleScriptEditor launcher(*table);
    showLauncher(launcher);
    EditorWatch watch;
    watch.setAnswer(kBigName);
    Samples prompt;

    auto toolOpen = [&] {
        bool shown = false;
        watch.arm(QStringLiteral("txtCode"), [&](QWidget *box) {
            const auto *code = static_cast<CodeBox *>(box);
            shown = code->document()->blockCount() == kLines;
            dialogOf(box)->reject();
        });
        const auto start = EditorWatch::Clock::now();
        launcher.EditScript->click();
        if (!shown)
            fixture::fail("the editor did not show the 100,000-line script");
        prompt.add(watch.promptAnswered() - start);
        settle();
        return watch.paintedAt() - start;
    };
    auto floorOpen = [&] {
        QEventLoop loop;
        watch.arm(QStringLiteral("floorBox"), [&](QWidget *) { loop.quit(); });
        const auto start = EditorWatch::Clock::now();
        auto box = std::make_unique<QPlainTextEdit>();
        box->setObjectName(QStringLiteral("floorBox"));
        box->resize(545, 337);
        box->setPlainText(text);
        box->show();
        loop.exec();
        const auto elapsed = watch.paintedAt() - start;
        if (box->document()->blockCount() != kLines)
            fixture::fail("the floor's box does not hold the script");
        box.reset();
        settle();
        return elapsed;
    };
    toolOpen();
    floorOpen();
    for (int i = 0; i < 12; ++i) {
        if (i % 2) {
            r.tool.add(toolOpen());
            r.floor.add(floorOpen());
        } else {
            r.floor.add(floorOpen());
            r.tool.add(toolOpen());
        }
    }
    r.toolWhat += "; of which the prompt, from the click to its answer: "
        + formatDuration(prompt.median());
    return r;
}

CaseResult benchErrorLine(const BenchEnv &env)
{
    CaseResult r { "error line",
        "the editor's selection of line 99,999 of 100,000: EM_LINEINDEX and "
        "EM_LINELENGTH through SendMessageA, then selection start and length",
        "findBlockByNumber + setTextCursor (line selected) on the same document", {}, {}, 1.5 };
    const std::string dir = env.workRoot + "/errorline";
    enter(dir);
    Db db;
    auto table = makeDatabase(dir, 10, db);
    const std::string source = storedSource(kLines);
    putScript(db, kBigName.toStdString(), source);
    // Line 99,999 is the zero-based line 99,998 that the compiler's error names.
    const int line = kLines - 2;
    const std::string last = fixture::scriptText(1, line + 1);
    const QString expected = QString::fromLatin1(last.data(), qsizetype(last.size() - 2));

    TervaleScriptEditor launcher(*table);
    showLauncher(launcher);
    EditorWatch watch;
    watch.setAnswer(kBigName);
    watch.arm(QStringLiteral("txtCode"), [&](QWidget *widget) {
        auto *box = static_cast<CodeBox *>(widget);
        auto reset = [&] {
            box->setTextCursor(QTextCursor(box->document()));
            settle();
        };
        auto tool = [&] {
            reset();
            const auto start = EditorWatch::Clock::now();
            const auto index = SendMessageA(box, EM_LINEINDEX, std::uintptr_t(line), 0);
            if (index >= 0) {
                const auto length = SendMessageA(box, EM_LINELENGTH, std::uintptr_t(index), 0);
                box->setSelStart(int(index));
                box->setSelLength(int(length));
            }
            const auto elapsed = EditorWatch::Clock::now() - start;
            if (box->selText() != expected)
                fixture::fail("the editor did not select line 99,999");
            return elapsed;
        };
        auto floor = [&] {
            reset();
            const auto start = EditorWatch::Clock::now();
            QTextCursor cursor(box->document()->findBlockByNumber(line));
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            box->setTextCursor(cursor);
            const auto elapsed = EditorWatch::Clock::now() - start;
            if (box->textCursor().selectedText() != expected)
                fixture::fail("the floor did not select line 99,999");
            return elapsed;
        };
        for (int i = 0; i < 5; ++i) {
            tool();
            floor();
        }
        for (int i = 0; i < 200; ++i) {
            if (i % 2) {
                r.tool.add(tool());
                r.floor.add(floor());
            } else {
                r.floor.add(floor());
                r.tool.add(tool());
            }
        }
        dialogOf(box)->reject();
    });
    launcher.EditScript->click();
    if (r.tool.empty())
        fixture::fail("the editor did not open for the error-line case");
    settle();
    return r;
}

namespace {

long peakRssKiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long currentRssKiB()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `mode` of this program in `dir` and gives its one line of output.
std::string runChild(const BenchEnv &env, const char *mode, const std::string &dir)
{
    int out[2];
    if (::pipe(out) != 0)
        fixture::fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string modeArg = mode;
    std::vector<char *> argv { const_cast<char *>(env.self.c_str()), modeArg.data(),
        const_cast<char *>(dir.c_str()), nullptr };
    pid_t pid = 0;
    if (posix_spawn(&pid, env.self.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        fixture::fail(std::string("cannot start ") + mode);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char buf[256];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        line.append(buf, std::size_t(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || line.empty())
        fixture::fail(std::string(mode) + " failed");
    return line;
}

const QString kHugeName = QStringLiteral("HUGESCRIPT");
constexpr int kHugeLines = 1000000;

} // namespace

int peakRssToolChild(const std::string &dir)
{
    int argc = 1;
    char name[] = "tervale-bench";
    char *argv[] = { name, nullptr };
    QApplication app(argc, argv);
    enter(dir);
    auto table = openTool(dir + "/server.db");
    TervaleScriptEditor launcher(*table);
    showLauncher(launcher);
    const long before = currentRssKiB();
    EditorWatch watch;
    watch.setAnswer(kHugeName);
    watch.arm(QStringLiteral("txtCode"), [before](QWidget *box) {
        if (static_cast<CodeBox *>(box)->document()->blockCount() != kHugeLines)
            fixture::fail("the editor did not show the 1,000,000-line script");
        std::printf("%ld %ld\n", peakRssKiB(), before);
        std::fflush(stdout);
        _exit(0);
    });
    launcher.EditScript->click();
    return 1;
}

int peakRssFloorChild(const std::string &dir)
{
    int argc = 1;
    char name[] = "tervale-bench";
    char *argv[] = { name, nullptr };
    QApplication app(argc, argv);
    QString text;
    {
        Db db;
        open(db, dir + "/server.db");
        sqlite3_stmt *select = prepare(db.handle, "SELECT Source FROM Scripts WHERE Name = ?1");
        const std::string huge = kHugeName.toStdString();
        sqlite3_bind_text(select, 1, huge.data(), int(huge.size()), SQLITE_STATIC);
        if (sqlite3_step(select) != SQLITE_ROW)
            fixture::fail("the floor does not find the script");
        text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 0)),
            sqlite3_column_bytes(select, 0));
        sqlite3_finalize(select);
    }
    QPlainTextEdit box;
    box.setObjectName(QStringLiteral("floorBox"));
    box.resize(545, 337);
    EditorWatch watch;
    watch.arm(QStringLiteral("floorBox"), [](QWidget *) {
        std::printf("%ld 0\n", peakRssKiB());
        std::fflush(stdout);
        _exit(0);
    });
    box.setPlainText(text);
    text.clear();
    box.show();
    return app.exec() == 0 ? 1 : 1;
}

void printPeakRss(const BenchEnv &env)
{
    const std::string dir = env.workRoot + "/peakrss";
    fixture::makeDirectory(dir);
    std::size_t bytes = 0;
    {
        Db db;
        auto table = makeDatabase(dir, 10, db);
        const std::string source = storedSource(kHugeLines);
        bytes = source.size();
        putScript(db, kHugeName.toStdString(), source);
    }
    long toolPeak = 0, toolBefore = 0, floorPeak = 0, unused = 0;
    if (std::sscanf(
            runChild(env, "--peak-rss-tool", dir).c_str(), "%ld %ld", &toolPeak, &toolBefore)
            != 2
        || std::sscanf(
               runChild(env, "--peak-rss-floor", dir).c_str(), "%ld %ld", &floorPeak, &unused)
            != 2)
        fixture::fail("the peak-memory children gave no figures");
    const double mib = 1024.0;
    std::printf("\nPeak memory with the 1,000,000-line script open (editor shown):\n"
                "  text: %zu characters, %.1f MiB as stored (8-bit), %.1f MiB as UTF-16\n"
                "  tool:  peak RSS %.1f MiB (%.1f MiB before the click)\n"
                "  floor: peak RSS %.1f MiB (a process reading the same source through the "
                "sqlite3 C API into a QPlainTextEdit)\n"
                "  ratio of the peaks: %.2f\n",
        bytes, double(bytes) / (1024 * 1024), double(bytes) * 2 / (1024 * 1024),
        double(toolPeak) / mib, double(toolBefore) / mib, double(floorPeak) / mib,
        double(toolPeak) / double(floorPeak));
}

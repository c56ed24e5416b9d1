// Peak memory with a very large script open: each side runs in a fresh child of the bench,
// which reports its peak resident size (getrusage) at the point measured.
#include "bench.h"
#include "benchdb.h"
#include "editorcases.h"
#include "fixture.h"
#include "uiwatch.h"

#include "codebox.h"
#include "scripttable.h"
#include "tervalescripteditor.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char **environ;

using namespace benchdb;

namespace {

double peakBytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024;
}

void report(double bytes)
{
    std::printf("%.0f\n", bytes);
    std::fflush(stdout);
    _exit(0);
}

// Runs `mode` of this program in the row's directory and gives the figure it prints.
double runChild(Context &c, const char *mode)
{
    int out[2];
    if (::pipe(out) != 0)
        fixture::fail("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args { c.env.self, "--child", mode, std::to_string(c.size.value),
        c.dir };
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, c.env.self.c_str(), &actions, nullptr, argv.data(), environ) != 0)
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
    return std::stod(line);
}

struct HugeScript
{
    explicit HugeScript(Context &c)
    {
        Db db;
        makeDatabase(c.dir, 10, db);
        const std::string source = storedSource(int(c.size.value));
        putScript(db, kScriptName.toStdString(), source);
        c.note("text: " + std::to_string(source.size()) + " characters");
    }
};

} // namespace

double memoryTool(Context &c)
{
    c.state<HugeScript>();
    return runChild(c, "memory-tool");
}

double memoryFloor(Context &c)
{
    c.state<HugeScript>();
    return runChild(c, "memory-floor");
}

int memoryToolChild(const BenchEnv &, const std::string &lines)
{
    int argc = 1;
    char name[] = "tervale-bench";
    char *argv[] = { name, nullptr };
    QApplication app(argc, argv);
    auto table = openTool("server.db");
    TervaleScriptEditor launcher(*table);
    showAndWait(launcher);
    UiWatch watch;
    watch.setAnswer(kScriptName);
    watch.armPaint(UiWatch::viewportOf(QStringLiteral("txtCode")), [&](QWidget *viewport) {
        if (static_cast<CodeBox *>(viewport->parentWidget())->document()->blockCount()
            != std::stol(lines))
            fixture::fail("the editor did not show the script");
        report(peakBytes());
    });
    launcher.EditScript->click();
    return 1;
}

int memoryFloorChild(const BenchEnv &, const std::string &lines)
{
    int argc = 1;
    char name[] = "tervale-bench";
    char *argv[] = { name, nullptr };
    QApplication app(argc, argv);
    QString text;
    {
        Db db;
        open(db, "server.db");
        sqlite3_stmt *select = prepare(db.handle, "SELECT Source FROM Scripts WHERE Name = ?1");
        const std::string huge = kScriptName.toStdString();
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
    UiWatch watch;
    watch.armPaint(UiWatch::viewportOf(QStringLiteral("floorBox")), [&](QWidget *) {
        if (box.document()->blockCount() != std::stol(lines))
            fixture::fail("the floor did not show the script");
        report(peakBytes());
    });
    box.setPlainText(text);
    text.clear();
    box.show();
    app.exec();
    return 1;
}

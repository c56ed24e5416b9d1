// Peak memory with a very large script: each side runs in a fresh child of the bench, which
// opens the script as an operator does, then runs TEST (an error on the last line) and Ok,
// and reports its peak resident size (VmHWM) after the step the row names.
#include "bench.h"
#include "benchdb.h"
#include "editorcases.h"
#include "fixture.h"
#include "floorui.h"
#include "uiwatch.h"

#include "codebox.h"
#include "frmscript.h"
#include "scripttable.h"
#include "tervalescripteditor.h"

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern char **environ;

using namespace benchdb;

namespace {

enum Step { AfterOpen = 1, AfterTest = 2, AfterOk = 3 };

// The high-water mark of this process's own memory. Not getrusage's ru_maxrss: a child
// started with posix_spawn shares the parent's memory until its exec, and Linux counts the
// parent's peak into the child's ru_maxrss.
double peakBytes()
{
    long kib = 0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                break;
        std::fclose(f);
    }
    if (kib == 0)
        fixture::fail("no VmHWM in /proc/self/status");
    return double(kib) * 1024;
}

[[noreturn]] void report()
{
    std::printf("%.0f\n", peakBytes());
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
    std::vector<std::string> args { c.env.self, "--child", mode,
        std::to_string(c.size.value) + ":" + std::to_string(c.size.second), c.dir };
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // A data folder of its own: the recovery file that a child ended during TEST leaves
    // behind must not be offered to the next one.
    static int children = 0;
    const std::string data = c.dir + "/data-" + std::to_string(++children);
    fixture::makeDirectory(data);
    std::vector<std::string> variables { "XDG_DATA_HOME=" + data };
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0)
            variables.emplace_back(*e);
    std::vector<char *> environment;
    for (std::string &v : variables)
        environment.push_back(v.data());
    environment.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, c.env.self.c_str(), &actions, nullptr, argv.data(), environment.data())
        != 0)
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
        const int lines = int(c.size.second);
        const std::string source = storedSource(lines);
        putScript(db, kScriptName.toStdString(), utf8Of(source));
        fixture::installCompiler(c.dir, c.env.binDir + "/bench-norv", kSmallInclude);
        // Ok's output as large as the source, every byte value.
        std::string data(source.size(), '\0');
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = char((i * 7) & 0xff);
        fixture::writeFile(c.dir + "/BENCH.BIN", data);
        c.note("text: " + std::to_string(source.size()) + " characters, " + std::to_string(lines)
            + " lines; Ok's output " + std::to_string(data.size()) + " bytes");
    }
};

// The child's argument: the step, a colon, the script's lines.
struct Plan
{
    int step;
    int lines;
    explicit Plan(const std::string &argument)
        : step(std::stoi(argument))
        , lines(std::stoi(argument.substr(argument.find(':') + 1)))
    {
    }
};

// What both children do once the editor shows the script: TEST, then Ok.
void afterOpen(
    const Plan &plan, QPlainTextEdit *box, QPushButton *test, QPushButton *ok, UiWatch &watch)
{
    if (box->document()->blockCount() != plan.lines)
        fixture::fail("the editor does not show the script");
    if (plan.step == AfterOpen)
        report();
    bool said = false;
    watch.armPaint(UiWatch::messageBox(), [&](QWidget *part) {
        auto *message = qobject_cast<QMessageBox *>(part->window());
        said = message->text() == QLatin1StringView("Syntax error");
        if (said && plan.step == AfterTest)
            report();
        message->done(QMessageBox::Ok);
    });
    test->click();
    if (!said)
        fixture::fail("TEST did not show the error");
    ::unlink("BENCH.ERR"); // Ok compiles
    ok->click();
    if (box->window()->isVisible())
        fixture::fail("Ok did not close the editor");
    report();
}

struct Child
{
    int argc = 1;
    char name[16] = "tervale-bench";
    char *argv[2] = { name, nullptr };
    QApplication app { argc, argv };
};

} // namespace

// Each child's TEST finds the compiler's error anew (the child before took it away for Ok).
double memoryTool(Context &c)
{
    c.state<HugeScript>();
    fixture::writeFile(c.dir + "/BENCH.ERR", errorLog(int(c.size.second)));
    return runChild(c, "memory-tool");
}

double memoryFloor(Context &c)
{
    c.state<HugeScript>();
    fixture::writeFile(c.dir + "/BENCH.ERR", errorLog(int(c.size.second)));
    return runChild(c, "memory-floor");
}

int memoryToolChild(const BenchEnv &, const std::string &argument)
{
    const Plan plan(argument);
    Child child;
    auto table = openTool("server.db");
    TervaleScriptEditor launcher(*table);
    showAndWait(launcher);
    UiWatch watch;
    watch.setAnswer(kScriptName);
    watch.armPaint(UiWatch::viewportOf(QStringLiteral("txtCode")), [&](QWidget *viewport) {
        auto *editor = static_cast<frmScript *>(viewport->window());
        afterOpen(plan, editor->txtCode, editor->btntest, editor->btnOk, watch);
    });
    launcher.EditScript->click();
    return 1;
}

int memoryFloorChild(const BenchEnv &, const std::string &argument)
{
    const Plan plan(argument);
    Child child;
    floorui::FloorTable table("server.db");
    floorui::FloorLauncher launcher(table);
    showAndWait(launcher);
    UiWatch watch;
    watch.setAnswer(kScriptName);
    watch.armPaint(UiWatch::viewportOf(QStringLiteral("floorBox")), [&](QWidget *viewport) {
        auto *editor = static_cast<floorui::FloorEditor *>(viewport->window());
        afterOpen(plan, editor->box, editor->testButton, editor->okButton, watch);
    });
    launcher.button->click();
    return 1;
}

// tervale-bench: measures every case of the table in cases.cpp, tool and floor interleaved in
// one run, and prints the report. bench/run.sh builds it in release mode and gives it a
// display (and a PostgreSQL database).
#include "bench.h"
#include "fixture.h"
#include "largeprocess.h"
#include "report.h"

#include <QApplication>

#include <sqlite3.h>

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string selfPath()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        fixture::fail("cannot find this program");
    // readlink adds no terminating zero, so the length it returned sets the string's end.
    return std::string(buf, std::size_t(n));
}

BenchEnv benchEnv(const std::string &workRoot)
{
    BenchEnv env;
    env.self = selfPath();
    // Cuts at the last slash: "/a/b/tervale-bench" gives "/a/b".
    env.binDir = env.self.substr(0, env.self.rfind('/'));
    env.workRoot = workRoot;
    env.editorBinary = TERVALE_EDITOR_BINARY;
    env.firstPaintHook = TERVALE_FIRST_PAINT_HOOK;
    if (const char *url = std::getenv("TERVALE_BENCH_PG_URL"))
        env.postgresUrl = url;
    return env;
}

std::string lower(std::string text)
{
    // tolower is defined only for unsigned char values and EOF, hence the cast for bytes above
    // 127.
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A row is chosen when no words are given, or when its title ("case, size") holds one.
bool chosen(const Case &c, const Size &size, const std::vector<std::string> &words)
{
    if (words.empty())
        return true;
    // One matching word is enough, and it may match anywhere in the title, across the comma too.
    const std::string title = lower(c.name + ", " + size.label);
    for (const std::string &w : words)
        if (title.find(lower(w)) != std::string::npos)
            return true;
    return false;
}

// A row that hangs (a window that never paints, a child that never answers) ends the run
// with a word instead of holding it forever.
std::string g_row;
// The 10 minutes in the text are main's alarm(600) for each row, so the two must change together.
void watchdog(int)
{
    const std::string text = "bench: the row \"" + g_row + "\" did not finish in 10 minutes\n";
    if (::write(2, text.data(), text.size()) < 0) { }
    _exit(3);
}

void addGrowth(const Case &c, std::vector<Row> &rows, std::size_t first)
{
    const Growth &g = *c.growth;
    const Row *from = nullptr, *to = nullptr;
    for (std::size_t i = first; i < rows.size(); ++i) {
        for (const Size &s : c.sizes) {
            if (rows[i].label == s.label && s.value == g.from)
                from = &rows[i];
            if (rows[i].label == s.label && s.value == g.to)
                to = &rows[i];
        }
    }
    if (!from || !to || !from->skipped.empty() || !to->skipped.empty())
        return;
    // Each side's time per MB at the larger size over its time per MB at the smaller: the
    // floor grows too (the page cache, the allocator), and the tool is held to the floor's.
    const auto perMb = [](const Samples &s, long mb) { return s.median() / double(mb); };
    Row growth;
    growth.benchCase = &c;
    growth.label = "growth, per MB at " + std::to_string(g.to) + " / at " + std::to_string(g.from);
    growth.derived = true;
    growth.toolFigure = perMb(to->measured.tool, g.to) / perMb(from->measured.tool, g.from);
    growth.floorFigure = perMb(to->measured.floor, g.to) / perMb(from->measured.floor, g.from);
    growth.goal = g.goal;
    growth.measured.tool = to->measured.tool;
    growth.notes.push_back("per MB: the tool " + formatDuration(perMb(from->measured.tool, g.from))
        + " at " + std::to_string(g.from) + ", " + formatDuration(perMb(to->measured.tool, g.to))
        + " at " + std::to_string(g.to) + "; the floor "
        + formatDuration(perMb(from->measured.floor, g.from)) + " and "
        + formatDuration(perMb(to->measured.floor, g.to)));
    rows.push_back(std::move(growth));
}

} // namespace

int main(int argc, char **argv)
{
    // Both child modes are tested before the work directory, since their first argument would fail
    // the absolute path check. They arm their alarms without installing the watchdog, so SIGALRM
    // simply ends them.
    if (argc == 5 && std::strcmp(argv[1], "--serve") == 0) {
        const BenchEnv env = benchEnv(argv[4]);
        QApplication app(argc, argv);
        ::alarm(1200);
        return serveLargeProcess(env, std::stoul(argv[2]), std::stoul(argv[3]));
    }
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        const BenchEnv env = benchEnv(argv[4]);
        ::alarm(600); // a child that hangs is ended, which fails its row
        for (const ChildMode &mode : childModes())
            if (mode.name == argv[2])
                return mode.main(env, argv[3]);
        fixture::fail(std::string("no child mode ") + argv[2]);
    }
    if (argc < 2 || argv[1][0] != '/') {
        std::fprintf(stderr,
            "usage: tervale-bench WORK-DIRECTORY [WORD ...]\n"
            "  WORK-DIRECTORY: an absolute path; WORD: measure only the rows whose title "
            "(\"case, size\") holds it\n");
        return 2;
    }
    const BenchEnv env = benchEnv(argv[1]);
    fixture::makeDirectory(env.workRoot);
    const std::vector<std::string> words(argv + 2, argv + argc);

    ::signal(SIGALRM, watchdog);
    // Qt is told of the program name alone, so it does not take the words for its own options.
    // QApplication keeps a reference to this count, which must live as long as it does.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // No caret blinking: its repaints would fall into the figures of either side.
    QApplication::setCursorFlashTime(0);

    std::printf("Libraries: Qt %s, SQLite %s\n", qVersion(), sqlite3_libversion());
    std::fflush(stdout);

    std::vector<Row> rows;
    const std::vector<Case> &cases = benchCases();
    for (std::size_t ci = 0; ci < cases.size(); ++ci) {
        const Case &c = cases[ci];
        const std::size_t first = rows.size();
        for (std::size_t si = 0; si < c.sizes.size(); ++si) {
            const Size &size = c.sizes[si];
            if (!chosen(c, size, words))
                continue;
            Row row;
            row.benchCase = &c;
            row.label = size.label;
            if (c.unavailable)
                row.skipped = c.unavailable(env);
            // A skipped row still goes to the report, with its reason.
            if (!row.skipped.empty()) {
                rows.push_back(std::move(row));
                continue;
            }
            // Set before the alarm is armed, so that the watchdog names the right row.
            g_row = c.name + (size.label.empty() ? "" : ", " + size.label);
            ::alarm(600);
            {
                Context context(env, c, size);
                if (c.inLargeProcess) {
                    // One child serves all of the row's repetitions, so starting it is in no
                    // figure. It finds the case by these same indexes in its own table.
                    LargeProcess child(env, ci, si);
                    row.measured = interleave([&] { return child.tool(); },
                        [&] { return child.floor(); }, c.warmup, size.rounds, c.seconds);
                } else {
                    row.measured = interleave([&] { return c.tool(context); },
                        [&] { return c.floor(context); }, c.warmup, size.rounds, c.seconds);
                }
                row.notes = context.notes();
            }
            // Progress goes to standard error, leaving standard output to the report.
            std::fprintf(stderr, "  measured: %s%s%s\n", c.name.c_str(),
                size.label.empty() ? "" : ", ", size.label.c_str());
            rows.push_back(std::move(row));
        }
        // Needs the case's rows complete, hence after the loop over its sizes.
        if (c.growth)
            addGrowth(c, rows, first);
    }
    ::alarm(0);
    printReport(rows);
    std::fflush(stdout);
    return 0;
}

// tervale-bench: measures each case of the tool beside its floor, in one run, and prints the
// report. Run through bench/run.sh, which builds in release mode and provides a display.
#include "benchenv.h"
#include "fixture.h"

#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string directoryOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    // "/opt/bench/tervale-bench" gives "/opt/bench"; a bare name gives the current directory.
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string selfPath()
{
    char buf[4096];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        fixture::fail("cannot find this program");
    return std::string(buf, std::size_t(n));
}

} // namespace

int main(int argc, char **argv)
{
    // The child modes come before the usage check, which would refuse their leading dashes, and
    // before QApplication exists in this process.
    if (argc == 3 && std::strcmp(argv[1], "--large-process-child") == 0)
        return largeProcessChild(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--peak-rss-tool") == 0)
        return peakRssToolChild(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--peak-rss-floor") == 0)
        return peakRssFloorChild(argv[2]);
    if (argc < 2 || argv[1][0] != '/') {
        std::fprintf(stderr,
            "usage: tervale-bench WORK-DIRECTORY [CASE ...]\n"
            "  WORK-DIRECTORY: an absolute path; CASE: a word of a case's name "
            "(for profiling one case)\n");
        return 2;
    }
    BenchEnv env;
    env.self = selfPath();
    env.binDir = directoryOf(env.self);
    env.workRoot = argv[1];
    fixture::makeDirectory(env.workRoot);

    // Qt sees the program name alone, so it does not interpret the work directory or the case
    // words. QApplication keeps a reference to qtArgc, which must therefore outlive app.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    const std::vector<std::pair<const char *, std::function<CaseResult(const BenchEnv &)>>> cases
        = {
              { "roundtrip", benchRoundTrip },
              { "large", benchLargeProcess },
              { "staging", benchStaging },
              { "lookup", benchLookup },
              { "store", benchStore },
              { "open", benchOpenScript },
              { "errorline", benchErrorLine },
              { "start", benchStart },
          };
    // The whole word must match: "store" picks benchStore, "sto" picks nothing. With the work
    // directory as the sole argument every case is chosen, "rss" included.
    auto chosen = [&](const char *name) {
        for (int i = 2; i < argc; ++i)
            if (std::strcmp(argv[i], name) == 0)
                return true;
        return argc == 2;
    };
    std::vector<CaseResult> results;
    for (const auto &[name, run] : cases) {
        if (!chosen(name))
            continue;
        results.push_back(run(env));
        // Progress goes to stderr, which keeps it out of a report redirected from stdout.
        std::fprintf(stderr, "  measured: %s\n", results.back().name.c_str());
    }
    printReport(results);
    // "rss" is not in the table above because printPeakRss prints its own figures instead of
    // returning a CaseResult.
    if (chosen("rss"))
        printPeakRss(env);
    std::fflush(stdout);
    return 0;
}

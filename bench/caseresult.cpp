/*
 * Prints the report in two passes over the same results: first a table of medians, ratios and
 * goals, then the description and the min-to-max spread of both sides.
 */
#include "caseresult.h"

#include <cstdio>

namespace {

std::string figure(const Samples &s)
{
    return formatDuration(s.median()) + " [" + formatDuration(s.q1()) + " .. "
        + formatDuration(s.q3()) + "]";
}

} // namespace

void printReport(const std::vector<CaseResult> &results)
{
    std::printf("\nMedians, with the interquartile range [q1 .. q3]; n repetitions of each side,\n"
                "tool and floor interleaved. ratio = tool median / floor median.\n\n");
    std::printf("%-28s %-34s %-34s %5s %7s %6s %4s\n", "case", "tool", "floor", "n", "ratio",
        "goal", "met");
    for (const CaseResult &r : results) {
        // Above 1 the tool is the slower side: 11 ms against 10 ms gives 1.100, which meets a goal
        // of 1.15.
        const double ratio = r.tool.median() / r.floor.median();
        // std::to_string(1.15) gives "1.150000", cut to four characters for the goal column. The
        // verdict uses the unrounded ratio, so 1.1504 prints as 1.150 and still misses a goal of
        // 1.15.
        std::printf("%-28s %-34s %-34s %5zu %7.3f %6s %4s\n", r.name.c_str(),
            figure(r.tool).c_str(), figure(r.floor).c_str(), r.tool.size(), ratio,
            ("<=" + std::to_string(r.goal).substr(0, 4)).c_str(), ratio <= r.goal ? "yes" : "NO");
    }
    std::printf("\nWhat each side does:\n");
    for (const CaseResult &r : results) {
        std::printf("  %s\n    tool:  %s\n    floor: %s\n    spread: tool %s .. %s, floor %s .. "
                    "%s (min .. max)\n",
            r.name.c_str(), r.toolWhat.c_str(), r.floorWhat.c_str(),
            formatDuration(r.tool.min()).c_str(), formatDuration(r.tool.max()).c_str(),
            formatDuration(r.floor.min()).c_str(), formatDuration(r.floor.max()).c_str());
    }
}

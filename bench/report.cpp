/*
 * Prints the results to standard output in two passes over the same rows. The first pass is a
 * table of figures, ratios and goals; the second says what the two sides of a case do and adds
 * spreads and notes. In both passes a row is either skipped, derived from two ready figures, or
 * measured from samples. Small helpers turn a figure, a row or a goal into the text shown.
 */
#include "report.h"

#include <cstdio>

namespace {

std::string format(const Case &c, double figure)
{
    return c.unit == Unit::Memory ? formatMemory(figure) : formatDuration(figure);
}

std::string figure(const Case &c, const Samples &s)
{
    return format(c, s.median()) + " [" + format(c, s.q1()) + " .. " + format(c, s.q3()) + "]";
}

std::string title(const Row &r)
{
    return r.label.empty() ? r.benchCase->name : r.benchCase->name + ", " + r.label;
}

std::string goalText(double goal)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "<=%.2f", goal);
    return buf;
}

} // namespace

void printReport(const std::vector<Row> &rows)
{
    std::printf("\nMedians, with the interquartile range [q1 .. q3]; n repetitions of each side,\n"
                "tool and floor interleaved; ratio = tool median / floor median.\n\n");
    std::printf("%-44s %-34s %-34s %4s %6s %6s %4s\n", "case", "tool", "floor", "n", "ratio",
        "goal", "met");
    for (const Row &r : rows) {
        const Case &c = *r.benchCase;
        if (!r.skipped.empty()) {
            std::printf("%-44s not measured: %s\n", title(r).c_str(), r.skipped.c_str());
            continue;
        }
        double tool = r.measured.tool.median(), floor = r.measured.floor.median();
        std::string toolText = figure(c, r.measured.tool), floorText = figure(c, r.measured.floor);
        double goal = c.goal;
        // A derived row brings its own figures and goal, which replace the ones from the case. The
        // figures are growth factors without a unit, so they bypass format().
        if (r.derived) {
            tool = r.toolFigure;
            floor = r.floorFigure;
            char grown[32];
            std::snprintf(grown, sizeof grown, "grows %.3f times", tool);
            toolText = grown;
            std::snprintf(grown, sizeof grown, "grows %.3f times", floor);
            floorText = grown;
            goal = r.goal;
        }
        // The verdict uses the unrounded ratio: 1.2004 against a goal of 1.2 prints as 1.200 and
        // still reads NO.
        const double ratio = tool / floor;
        std::printf("%-44s %-34s %-34s %4zu %6.3f %6s %4s\n", title(r).c_str(), toolText.c_str(),
            floorText.c_str(), r.measured.tool.size(), ratio, goalText(goal).c_str(),
            ratio <= goal ? "yes" : "NO");
    }

    std::printf("\nWhat each side does:\n");
    const Case *last = nullptr;
    for (const Row &r : rows) {
        const Case &c = *r.benchCase;
        // Only the previous case is remembered, so rows of one case must be adjacent; otherwise
        // its description is printed again.
        if (&c != last) {
            std::printf("  %s\n    tool:  %s\n    floor: %s\n", c.name.c_str(), c.toolDoes.c_str(),
                c.floorDoes.c_str());
            last = &c;
        }
        if (!r.skipped.empty() || r.derived) {
            for (const std::string &n : r.notes)
                std::printf(
                    "    %s%s%s\n", r.label.c_str(), r.label.empty() ? "" : ": ", n.c_str());
            continue;
        }
        std::printf("    %s%sspread (min .. max): tool %s .. %s, floor %s .. %s\n", r.label.c_str(),
            r.label.empty() ? "" : ": ", format(c, r.measured.tool.min()).c_str(),
            format(c, r.measured.tool.max()).c_str(), format(c, r.measured.floor.min()).c_str(),
            format(c, r.measured.floor.max()).c_str());
        for (const std::string &n : r.notes)
            std::printf("      %s\n", n.c_str());
    }
}

/*
 * Computes order statistics on a sorted copy of the figures and formats times and sizes for the
 * report.
 */
#include "samples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

double Samples::quantile(double q) const
{
    if (m_figures.empty())
        return 0;
    std::vector<double> sorted = m_figures;
    std::sort(sorted.begin(), sorted.end());
    // With figures 10, 20, 30, 40 and q = 0.25, pos is 0.75, so the result is 10 * 0.25 + 20 *
    // 0.75 = 17.5.
    const double pos = q * double(sorted.size() - 1);
    const auto lo = std::size_t(std::floor(pos));
    // At q = 1 lo is the last index, so hi is held there too.
    const auto hi = std::min(lo + 1, sorted.size() - 1);
    const double frac = pos - double(lo);
    return sorted[lo] * (1 - frac) + sorted[hi] * frac;
}

std::string formatDuration(double ns)
{
    const char *unit = "ns";
    double v = ns;
    if (v >= 1e9) {
        v /= 1e9;
        unit = "s";
    } else if (v >= 1e6) {
        v /= 1e6;
        unit = "ms";
    } else if (v >= 1e3) {
        v /= 1e3;
        unit = "us";
    }
    char buf[32];
    // 1234 ns arrives here as 1.234 us and prints as 1.23 us.
    if (v >= 100)
        std::snprintf(buf, sizeof buf, "%.0f %s", v, unit);
    else if (v >= 10)
        std::snprintf(buf, sizeof buf, "%.1f %s", v, unit);
    else
        std::snprintf(buf, sizeof buf, "%.2f %s", v, unit);
    return buf;
}

std::string formatMemory(double bytes)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return buf;
}

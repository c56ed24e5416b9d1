#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Durations of one kind of operation, in nanoseconds, with the order statistics the
// report prints.
class Samples
{
public:
    void add(std::int64_t ns) { m_ns.push_back(ns); }
    void add(std::chrono::steady_clock::duration d)
    {
        add(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    }
    bool empty() const { return m_ns.empty(); }
    std::size_t size() const { return m_ns.size(); }

    double median() const { return quantile(0.5); }
    double q1() const { return quantile(0.25); }
    double q3() const { return quantile(0.75); }
    double min() const { return quantile(0.0); }
    double max() const { return quantile(1.0); }

    // Linear interpolation between the closest ranks.
    double quantile(double q) const;

private:
    std::vector<std::int64_t> m_ns;
};

// "1.23 ms" etc., with three significant digits.
std::string formatDuration(double ns);

#pragma once

#include <string>
#include <vector>

// The figures of one side of a row (nanoseconds or bytes), with the order statistics the
// report prints.
class Samples
{
public:
    void add(double figure) { m_figures.push_back(figure); }
    bool empty() const { return m_figures.empty(); }
    std::size_t size() const { return m_figures.size(); }

    double median() const { return quantile(0.5); }
    double q1() const { return quantile(0.25); }
    double q3() const { return quantile(0.75); }
    double min() const { return quantile(0.0); }
    double max() const { return quantile(1.0); }

    // Linear interpolation between the closest ranks.
    double quantile(double q) const;

private:
    std::vector<double> m_figures;
};

// "1.23 ms" etc., with three significant digits.
std::string formatDuration(double ns);
// "660.1 MiB"
std::string formatMemory(double bytes);

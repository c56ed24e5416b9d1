#pragma once

#include "samples.h"

#include <chrono>
#include <functional>

// The one way the bench measures: tool and floor alternate, one repetition each, the order
// swapped every round so that neither side always runs on a warmer machine; a few repetitions
// of each come first and are not counted.
struct Interleaved
{
    Samples tool;
    Samples floor;
};

Interleaved interleave(const std::function<double()> &tool, const std::function<double()> &floor,
    int warmup, int rounds, double seconds);

using Clock = std::chrono::steady_clock;

// Nanoseconds from `start` to `end`, as a side gives its figure.
inline double nanosBetween(Clock::time_point start, Clock::time_point end)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
}
inline double nanosSince(Clock::time_point start)
{
    return nanosBetween(start, Clock::now());
}

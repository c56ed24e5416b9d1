/*
 * Calls both sides in pairs until the rounds or the time run out, and keeps what each call
 * returns.
 */
#include "measure.h"

Interleaved interleave(const std::function<double()> &tool, const std::function<double()> &floor,
    int warmup, int rounds, double seconds)
{
    for (int i = 0; i < warmup; ++i) {
        tool();
        floor();
    }
    Interleaved result;
    const auto start = Clock::now();
    const auto budget = std::chrono::duration<double>(seconds);
    for (int i = 0; i < rounds; ++i) {
        // Round 0 starts with the floor, round 1 with the tool. Time is checked only after a whole
        // pair, so both sides get equally many samples.
        if (i % 2) {
            result.tool.add(tool());
            result.floor.add(floor());
        } else {
            result.floor.add(floor());
            result.tool.add(tool());
        }
        // At least five pairs, so that a median and quartiles mean something.
        if (i >= 4 && Clock::now() - start > budget)
            break;
    }
    return result;
}

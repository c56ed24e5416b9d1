#pragma once

#include <cstdint>

// Whether a process still runs, by its id: for telling a leftover of a killed process from the
// file of one that is still at work. A process that runs as another user counts as running.
namespace processes {

bool isRunning(std::int64_t processId);

} // namespace processes

#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// True when the working directory holds a normal entry of that name in any spelling: not a
// directory and not hidden. The name carries no path and no wildcards.
bool FileExists(const QString &name);

// Blocks, without a time-out, until the process has ended; returns at once when it can't be
// opened (it has already ended, or the id is 0). `meanwhile`, when given, is called first, the
// process counted as waited for (ProcessWaitedFor); should it throw, the process is still
// waited for before the exception goes on.
void WaitForProcess(std::uint32_t processId, const std::function<void()> &meanwhile = {});

// The process that WaitForProcess waits for now (its `meanwhile` included), or 0: for a signal
// handler that ends the compiler when the program is interrupted. Safe to read in a signal handler.
std::uint32_t ProcessWaitedFor();

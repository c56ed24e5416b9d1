#pragma once

#include "runcompiler.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// One compiler run at a time per working directory, across processes: RunCompiler holds the
// directory's lock from before its existence tests until it has read what the compiler wrote.
// A run that finds it held waits for it.

// The run that waits, and for whom.
struct CompileWait
{
    std::uint32_t holder = 0; // the process that holds the lock; 0 when it cannot be told
    std::chrono::milliseconds waited {}; // since the run found it held
};

// Called while a run waits for the lock: first when it finds the lock held, then about ten
// times a second. True waits on; false gives up, and the run throws CompileGivenUp.
using CompileWaitHandler = std::function<bool(const CompileWait &)>;

// The handler for every run after this call, on the thread that runs them (the window's
// prompt, or a command's line on the terminal). Without one, a run waits without a word.
void SetCompileWaitHandler(CompileWaitHandler handler);

// A run given up while it waited for another: nothing was staged or compiled.
class CompileGivenUp : public CompilerRunError
{
public:
    CompileGivenUp();
};

namespace dirlock {
class DirectoryLock;
}

// The lock of one run. The constructor waits for it (through the handler), or throws
// CompileGivenUp; the destructor lets it go.
class CompileLock
{
public:
    CompileLock();
    ~CompileLock();
    CompileLock(const CompileLock &) = delete;
    CompileLock &operator=(const CompileLock &) = delete;

    // Lets it go before the end of the run: the compiler's files have been read.
    void release();
    // Takes it again when no one else holds it; false when another does (which then owns
    // the directory's files).
    bool retakeIfFree();
    bool held() const;

private:
    std::unique_ptr<dirlock::DirectoryLock> m_lock;
};

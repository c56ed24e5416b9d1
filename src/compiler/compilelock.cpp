#include "compilelock.h"

#include "dirlock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

CompileWaitHandler &waitHandler()
{
    static CompileWaitHandler handler;
    return handler;
}

} // namespace

void SetCompileWaitHandler(CompileWaitHandler handler)
{
    waitHandler() = std::move(handler);
}

CompileGivenUp::CompileGivenUp()
    : CompilerRunError("Nothing was compiled: another compile runs in this folder.")
{
}

CompileLock::CompileLock()
    : m_lock(std::make_unique<dirlock::DirectoryLock>())
{
    using namespace std::chrono;
    // Polled: a run holds the lock for about a millisecond with a quick compiler, so the first
    // retries come soon; a long wait settles at a twentieth of a second.
    auto pause = microseconds(200);
    const auto start = steady_clock::now();
    auto nextCall = start;
    while (m_lock->tryLock() == dirlock::DirectoryLock::Busy) {
        if (steady_clock::now() >= nextCall && waitHandler()) {
            const CompileWait wait { dirlock::DirectoryLock::holder(),
                duration_cast<milliseconds>(steady_clock::now() - start) };
            if (!waitHandler()(wait))
                throw CompileGivenUp();
            nextCall = steady_clock::now() + milliseconds(100);
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<microseconds>(pause * 2, milliseconds(50));
    }
}

CompileLock::~CompileLock() = default;

void CompileLock::release()
{
    m_lock->unlock();
}

bool CompileLock::retakeIfFree()
{
    return m_lock->tryLock() != dirlock::DirectoryLock::Busy;
}

bool CompileLock::held() const
{
    return m_lock->held();
}

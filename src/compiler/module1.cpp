/*
 * Looks up a name in the working directory and waits for a process by its id, which an atomic
 * publishes while its handle is held.
 */
#include "module1.h"

#include "fileapi.h"
#include "kernel32.h"

#include <atomic>
#include <exception>

namespace {

std::atomic<std::uint32_t> waitedFor { 0 };
// A signal handler may read the id, so the atomic must not fall back on a lock.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

} // namespace

bool FileExists(const QString &name)
{
    return fileapi::findFile(name.toStdString()).has_value();
}

void WaitForProcess(std::uint32_t processId, const std::function<void()> &meanwhile)
{
    using namespace kernel32;
    // Opened before `meanwhile` runs, so a process that ends during that call is still waited for
    // through its handle.
    HANDLE process = OpenProcess(SYNCHRONIZE, false, processId);
    if (process != nullptr)
        waitedFor = processId;
    // The process is waited for even when `meanwhile` fails: it may still be writing its files.
    std::exception_ptr failure;
    if (meanwhile) {
        try {
            meanwhile();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (process != nullptr) {
        WaitForSingleObject(process, INFINITE);
        waitedFor = 0;
        CloseHandle(process);
    }
    if (failure)
        std::rethrow_exception(failure);
}

std::uint32_t ProcessWaitedFor()
{
    return waitedFor;
}

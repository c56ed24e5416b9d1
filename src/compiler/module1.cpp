#include "module1.h"

#include "fileapi.h"
#include "kernel32.h"

#include <atomic>

namespace {

std::atomic<std::uint32_t> waitedFor { 0 };
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

} // namespace

bool FileExists(const QString &name)
{
    return fileapi::findFile(name.toStdString()).has_value();
}

void WaitForProcess(std::uint32_t processId)
{
    using namespace kernel32;
    HANDLE process = OpenProcess(SYNCHRONIZE, false, processId);
    if (process != nullptr) {
        waitedFor = processId;
        WaitForSingleObject(process, INFINITE);
        waitedFor = 0;
        CloseHandle(process);
    }
}

std::uint32_t ProcessWaitedFor()
{
    return waitedFor;
}

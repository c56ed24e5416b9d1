/*
 * Opens the process by its id and polls the handle with a zero time-out, which answers without
 * blocking.
 */
#include "processes.h"

#include "win32.h"

namespace processes {

bool isRunning(std::int64_t processId)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(processId));
    if (process == nullptr)
        return GetLastError() == ERROR_ACCESS_DENIED;
    const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return runs;
}

} // namespace processes

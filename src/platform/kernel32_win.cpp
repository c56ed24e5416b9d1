#include "kernel32.h"

// After kernel32.h: SYNCHRONIZE, INFINITE and the WAIT_* results are macros of <windows.h>.
#include "win32.h"

namespace kernel32 {

HANDLE OpenProcess(DWORD desiredAccess, bool inheritHandle, DWORD processId)
{
    return ::OpenProcess(desiredAccess, inheritHandle, processId);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return ::WaitForSingleObject(handle, milliseconds);
}

bool CloseHandle(HANDLE handle)
{
    return ::CloseHandle(handle) != 0;
}

} // namespace kernel32

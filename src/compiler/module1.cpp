/*
 * Looks up names through fileapi and waits on process handles.
 */
#include "module1.h"

#include "fileapi.h"
#include "kernel32.h"

bool FileExists(const QString &name)
{
    return fileapi::findFile(name.toStdString()).has_value();
}

void WaitForProcess(std::uint32_t processId)
{
    using namespace kernel32;
    // SYNCHRONIZE is the only right that the wait needs.
    HANDLE process = OpenProcess(SYNCHRONIZE, false, processId);
    if (process != nullptr) {
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
    }
}

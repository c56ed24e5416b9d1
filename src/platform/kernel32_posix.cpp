#include "kernel32.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kernel32 {
namespace {

struct Process
{
    int pidfd;
};

// Reaps the process if it is our own child and has ended; others' processes are left alone.
// Going by the pidfd, not the id, so a reused id can never reap another child.
void reapIfEnded(const Process &process)
{
    siginfo_t info {};
    while (
        ::waitid(P_PIDFD, id_t(process.pidfd), &info, WEXITED | WNOHANG) != 0 && errno == EINTR) { }
}

} // namespace

HANDLE OpenProcess(DWORD desiredAccess, bool inheritHandle, DWORD processId)
{
    // Waiting is the only right this layer grants.
    if ((desiredAccess & SYNCHRONIZE) == 0 || processId == 0 || processId > DWORD(INT_MAX))
        return nullptr;
    // Through syscall(): some C libraries declare pidfd_open without C linkage.
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(processId), 0));
    if (fd < 0)
        return nullptr;
    if (inheritHandle)
        ::fcntl(fd, F_SETFD, 0);
    return new Process { fd };
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    if (handle == nullptr)
        return WAIT_FAILED;
    const auto *process = static_cast<const Process *>(handle);
    pollfd pfd { process->pidfd, POLLIN, 0 };
    const int timeout = milliseconds == INFINITE ? -1
        : milliseconds > DWORD(INT_MAX)          ? INT_MAX
                                                 : int(milliseconds);
    int ready;
    while ((ready = ::poll(&pfd, 1, timeout)) < 0 && errno == EINTR) { }
    if (ready < 0)
        return WAIT_FAILED;
    if (ready == 0)
        return WAIT_TIMEOUT;
    reapIfEnded(*process);
    return WAIT_OBJECT_0;
}

bool CloseHandle(HANDLE handle)
{
    if (handle == nullptr)
        return false;
    auto *process = static_cast<Process *>(handle);
    ::close(process->pidfd);
    delete process;
    return true;
}

} // namespace kernel32

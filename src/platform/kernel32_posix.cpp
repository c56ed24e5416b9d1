#include "kernel32.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace kernel32 {
namespace {

// A pidfd, or where there is none our own child by its id (pidfd -1).
struct Process
{
    int pidfd;
    pid_t pid;
    bool ended = false; // the fallback has reaped it
};

// TERVALE_NO_PIDFD=1 makes OpenProcess act as on a system without pidfd_open, so that tests
// reach the fallback on any system.
bool pidfdWanted()
{
    const char *no = std::getenv("TERVALE_NO_PIDFD");
    return !no || std::strcmp(no, "1") != 0;
}

// Whether `pid` is a child of this process that has not been reaped, ended or not.
bool isOurChild(pid_t pid)
{
    siginfo_t info {};
    int result;
    while ((result = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT)) != 0
        && errno == EINTR) { }
    return result == 0;
}

// Reaps the process if it is our own child and has ended; others' processes are left alone.
// Going by the pidfd, not the id, so a reused id can never reap another child.
void reapIfEnded(const Process &process)
{
    siginfo_t info {};
    while (
        ::waitid(P_PIDFD, id_t(process.pidfd), &info, WEXITED | WNOHANG) != 0 && errno == EINTR) { }
}

DWORD waitForPidfd(const Process &process, DWORD milliseconds)
{
    pollfd pfd { process.pidfd, POLLIN, 0 };
    const int timeout = milliseconds == INFINITE ? -1
        : milliseconds > DWORD(INT_MAX)          ? INT_MAX
                                                 : int(milliseconds);
    int ready;
    while ((ready = ::poll(&pfd, 1, timeout)) < 0 && errno == EINTR) { }
    if (ready < 0)
        return WAIT_FAILED;
    if (ready == 0)
        return WAIT_TIMEOUT;
    reapIfEnded(process);
    return WAIT_OBJECT_0;
}

// Without a pidfd only our own child can be waited for: by its id, which stays ours until it
// is reaped here. A time-out is waited out a millisecond at a time.
DWORD waitForChild(Process &process, DWORD milliseconds)
{
    const int blocking = milliseconds == INFINITE ? 0 : WNOHANG;
    for (DWORD waited = 0; !process.ended;) {
        int status = 0;
        const pid_t got = ::waitpid(process.pid, &status, blocking);
        if (got == process.pid || (got < 0 && errno == ECHILD)) {
            process.ended = true;
        } else if (got < 0 && errno != EINTR) {
            return WAIT_FAILED;
        } else if (got == 0) {
            if (waited >= milliseconds)
                return WAIT_TIMEOUT;
            const timespec step { 0, 1000000 };
            ::nanosleep(&step, nullptr);
            ++waited;
        }
    }
    return WAIT_OBJECT_0;
}

} // namespace

HANDLE OpenProcess(DWORD desiredAccess, bool inheritHandle, DWORD processId)
{
    // Waiting is the only right this layer grants.
    if ((desiredAccess & SYNCHRONIZE) == 0 || processId == 0 || processId > DWORD(INT_MAX))
        return nullptr;
    const pid_t pid = pid_t(processId);
    const bool wanted = pidfdWanted();
    // Through syscall(): some C libraries declare pidfd_open without C linkage.
    const int fd = wanted ? int(::syscall(SYS_pidfd_open, pid, 0)) : -1;
    if (fd >= 0) {
        if (inheritHandle)
            ::fcntl(fd, F_SETFD, 0);
        return new Process { fd, pid };
    }
    // A kernel without pidfd_open (ENOSYS), or a seccomp policy that refuses it (EPERM), still
    // lets us wait for our own child.
    if ((!wanted || errno == ENOSYS || errno == EPERM) && isOurChild(pid))
        return new Process { -1, pid };
    return nullptr;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    if (handle == nullptr)
        return WAIT_FAILED;
    auto *process = static_cast<Process *>(handle);
    return process->pidfd >= 0 ? waitForPidfd(*process, milliseconds)
                               : waitForChild(*process, milliseconds);
}

bool CloseHandle(HANDLE handle)
{
    if (handle == nullptr)
        return false;
    auto *process = static_cast<Process *>(handle);
    if (process->pidfd >= 0)
        ::close(process->pidfd);
    delete process;
    return true;
}

} // namespace kernel32

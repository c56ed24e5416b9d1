#pragma once

#include <cstdint>

// The process functions of the Windows kernel that the compiler run waits with: on Windows the
// system's own (kernel32_win.cpp), the names and values as it has them. The POSIX build
// (kernel32_posix.cpp) stands on a pidfd: the handle follows the one process even once its id is
// reused, and a wait that sees our own child end also reaps it, so no zombie is left behind. Where
// pidfd_open is missing (an older kernel) or refused (a container's seccomp policy), a handle
// is had for our own children only, and waited for by waitpid. TERVALE_NO_PIDFD=1 in the
// environment takes that way everywhere, for the tests.
namespace kernel32 {

using DWORD = std::uint32_t;
using HANDLE = void *;

inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// A handle to the process, or nullptr when there is none (it has ended and been reaped, or the
// id is 0 or unknown).
HANDLE OpenProcess(DWORD desiredAccess, bool inheritHandle, DWORD processId);

// WAIT_OBJECT_0 once the process has ended, WAIT_TIMEOUT after `milliseconds` (INFINITE: no
// time-out), WAIT_FAILED for a bad handle.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

bool CloseHandle(HANDLE handle);

} // namespace kernel32

#pragma once

// On Windows the process functions are the system's own. SYNCHRONIZE, INFINITE and the
// WAIT_* results are <windows.h> macros there, so callers name them unqualified.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace kernel32 {

using ::CloseHandle;
using ::DWORD;
using ::HANDLE;
using ::OpenProcess;
using ::WaitForSingleObject;

} // namespace kernel32

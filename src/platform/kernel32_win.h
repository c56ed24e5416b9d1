#pragma once

// On Windows the process functions are the system's own. SYNCHRONIZE, INFINITE and the
// WAIT_* results are <windows.h> macros there, so callers name them unqualified.
#include "win32.h"

namespace kernel32 {

using ::CloseHandle;
using ::DWORD;
using ::HANDLE;
using ::OpenProcess;
using ::WaitForSingleObject;

} // namespace kernel32

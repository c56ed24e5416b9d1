#include "dirlock.h"

#include "win32.h"

#include <cstdio>
#include <string>

namespace dirlock {
namespace {

// "Local\tervale-compile-" and a digest of the directory's full path, upper-cased as the file
// system compares names: a path can be longer than a mutex's name may be.
std::wstring mutexName()
{
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring path(size, L'\0');
    path.resize(GetCurrentDirectoryW(size, path.data()));
    CharUpperBuffW(path.data(), DWORD(path.size()));
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    std::uint64_t digest = 14695981039346656037ull; // FNV-1a
    for (const wchar_t c : path) {
        digest ^= std::uint16_t(c);
        digest *= 1099511628211ull;
    }
    wchar_t hex[17];
    std::swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(digest));
    return std::wstring(L"Local\\tervale-compile-") + hex;
}

HANDLE mutexOf(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

DirectoryLock::Result DirectoryLock::tryLock()
{
    if (m_held)
        return Held;
    if (!m_handle) {
        const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName().c_str());
        m_handle = reinterpret_cast<std::intptr_t>(mutex);
    }
    if (!m_handle)
        return Unavailable;
    const DWORD got = WaitForSingleObject(mutexOf(m_handle), 0);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) { // abandoned: its holder ended
        m_held = true;
        return Held;
    }
    return got == WAIT_TIMEOUT ? Busy : Unavailable;
}

void DirectoryLock::unlock()
{
    if (m_held)
        ReleaseMutex(mutexOf(m_handle));
    m_held = false;
    if (m_handle)
        CloseHandle(mutexOf(m_handle));
    m_handle = 0;
}

std::uint32_t DirectoryLock::holder()
{
    return 0; // a mutex does not tell its owner
}

bool FileLock::tryLock()
{
    if (held())
        return true;
    const std::wstring path = wideOfUtf8(m_path);
    // No sharing: another opener is refused while it is held; the system closes it, and so
    // deletes it, when its holder ends.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    m_handle = reinterpret_cast<std::intptr_t>(file);
    return true;
}

void FileLock::unlock()
{
    if (!held())
        return;
    CloseHandle(reinterpret_cast<HANDLE>(m_handle));
    m_handle = 0;
}

} // namespace dirlock

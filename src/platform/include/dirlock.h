#pragma once

#include <cstdint>

// The lock that keeps two compiler runs out of one working directory, across processes: the
// compiler's files there have fixed names. The system lets it go when its holder ends, however
// it ends. POSIX: flock on the directory itself (no file of its own); Windows: a named mutex
// keyed by the directory's full path.
namespace dirlock {

class DirectoryLock
{
public:
    DirectoryLock() = default;
    ~DirectoryLock() { unlock(); }
    DirectoryLock(const DirectoryLock &) = delete;
    DirectoryLock &operator=(const DirectoryLock &) = delete;

    enum Result {
        Held, // this process holds it now
        Busy, // another holds it
        Unavailable, // the system offers no lock here (e.g. a file system without flock)
    };
    // Tries once, without waiting, on the current working directory.
    Result tryLock();
    bool held() const { return m_held; }
    void unlock();

    // The process that holds the lock on the working directory, or 0 when it cannot be told.
    static std::uint32_t holder();

private:
    bool m_held = false;
    // The system's own: the directory's descriptor while held (POSIX), the mutex (Windows).
    std::intptr_t m_handle = 0;
};

} // namespace dirlock

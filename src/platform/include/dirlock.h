#pragma once

#include <cstdint>
#include <string>

// Locks across processes that the system lets go when their holder ends, however it ends.
namespace dirlock {

// The lock that keeps two compiler runs out of one working directory: the compiler's files
// there have fixed names. POSIX: flock on the directory itself (no file of its own); Windows: a
// named mutex keyed by the directory's full path.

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

// A lock of its own file, `path` (UTF-8), made when it is missing and removed when the lock is
// let go; one that a holder which ended left on disk is free again. Nothing is written into it
// or forced to the disk. POSIX: flock on the file (taken again when the name has meanwhile
// come to another file); Windows: the file opened without sharing and deleted on its close.
class FileLock
{
public:
    explicit FileLock(std::string path)
        : m_path(std::move(path))
    {
    }
    ~FileLock() { unlock(); }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Tries once, without waiting: false when another holds it or the file cannot be made.
    bool tryLock();
    bool held() const { return m_handle != 0; }
    void unlock();

private:
    std::string m_path;
    // The open file while held (POSIX: its descriptor + 1; Windows: its handle).
    std::intptr_t m_handle = 0;
};

} // namespace dirlock

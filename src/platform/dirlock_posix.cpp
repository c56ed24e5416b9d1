#include "dirlock.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace dirlock {

DirectoryLock::Result DirectoryLock::tryLock()
{
    if (m_held)
        return Held;
    // Close-on-exec: the compiler and a wineserver started during the run must not inherit it.
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Unavailable;
    int result;
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
    if (result == 0) {
        m_handle = fd;
        m_held = true;
        return Held;
    }
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? Busy : Unavailable;
}

void DirectoryLock::unlock()
{
    if (!m_held)
        return;
    ::close(int(m_handle)); // lets the lock go
    m_handle = 0;
    m_held = false;
}

std::uint32_t DirectoryLock::holder()
{
    // Linux lists every flock in /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF",
    // the device's major and minor in hex, then the inode.
    struct stat st
    {
    };
    if (::stat(".", &st) != 0)
        return 0;
    std::FILE *locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return 0;
    std::uint32_t found = 0;
    char line[256];
    while (!found && std::fgets(line, sizeof line, locks)) {
        char kind[16];
        char mode[16];
        long pid = 0;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(
                line, "%*d: %15s %*s %15s %ld %x:%x:%llu", kind, mode, &pid, &major, &minor, &inode)
                == 6
            && std::string_view(kind) == "FLOCK" && major == ::major(st.st_dev)
            && minor == ::minor(st.st_dev) && inode == st.st_ino && pid > 0)
            found = std::uint32_t(pid);
    }
    std::fclose(locks);
    return found;
}

bool FileLock::tryLock()
{
    if (held())
        return true;
    for (;;) {
        const int fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        int result;
        while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
        if (result != 0) {
            ::close(fd);
            return false;
        }
        // A holder that let go removed the file it had: the lock is the name's only while the
        // name is still this file.
        struct stat opened
        {
        };
        struct stat named
        {
        };
        if (::fstat(fd, &opened) == 0 && ::lstat(m_path.c_str(), &named) == 0
            && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            m_handle = std::intptr_t(fd) + 1;
            return true;
        }
        ::close(fd);
    }
}

void FileLock::unlock()
{
    if (!held())
        return;
    ::unlink(m_path.c_str()); // before the lock goes: no other holder's file is removed
    ::close(int(m_handle - 1));
    m_handle = 0;
}

} // namespace dirlock

/*
 * Prepares the files a benchmark run works on and times child processes, with plain POSIX calls.
 * Errors that are checked go to fail(), which ends the process, so callers get no error codes
 * back. Relative paths follow the directory last given to enter().
 */
#include "fixture.h"

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace fixture {

void fail(const std::string &what)
{
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

void writeFile(const std::string &path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        fail("cannot create " + path + ": " + std::strerror(errno));
    // One write may take only part of the bytes; the loop goes on from where it stopped.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            fail("cannot write " + path + ": " + std::strerror(errno));
        done += std::size_t(n);
    }
    ::close(fd);
}

std::string readFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        fail("cannot open " + path + ": " + std::strerror(errno));
    std::string bytes;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        bytes.append(buf, std::size_t(n));
    ::close(fd);
    return bytes;
}

void copyExecutable(const std::string &from, const std::string &to)
{
    writeFile(to, readFile(from));
    // The mode given to open() counts only for a new file and is cut by the umask, so the execute
    // bits are set here.
    if (::chmod(to.c_str(), 0755) != 0)
        fail("cannot chmod " + to);
}

void makeDirectory(const std::string &path)
{
    // A directory left by an earlier run is accepted as it is.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        fail("cannot create directory " + path + ": " + std::strerror(errno));
}

void enter(const std::string &directory)
{
    if (::chdir(directory.c_str()) != 0)
        fail("cannot enter " + directory + ": " + std::strerror(errno));
}

// FTW_DEPTH visits the contents before their directory, since remove() takes only an empty one.
// FTW_PHYS removes symbolic links themselves and leaves their targets alone.
void removeTree(const std::string &path)
{
    ::nftw(
        path.c_str(),
        [](const char *entry, const struct stat *, int, struct FTW *) { return ::remove(entry); },
        16, FTW_DEPTH | FTW_PHYS);
}

std::string installCompiler(
    const std::string &dir, const std::string &compiler, std::string_view include)
{
    copyExecutable(compiler, dir + "/NORV.EXE");
    writeFile(dir + "/NORV.INC", include);
    return dir + "/NORV.EXE";
}

std::string scriptText(int lines, int firstLine)
{
    std::string text;
    // Lines take 36 or 50 bytes with numbers of up to seven digits, about 45 on average, so 48
    // each avoids regrowth.
    text.reserve(std::size_t(lines) * 48);
    char buf[96];
    for (int i = 0; i < lines; ++i) {
        const int n = firstLine + i;
        const int len = (n % 3 == 0)
            ? std::snprintf(buf, sizeof buf, "SUB Handler%07d(Player AS LONG)\r\n", n)
            : std::snprintf(
                buf, sizeof buf, "   SendText Player, \"line %07d of the script\"\r\n", n);
        text.append(buf, std::size_t(len));
    }
    return text;
}

double spawnAndWait(
    const std::string &program, const std::vector<std::string> &args, char *const *environment)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    // posix_spawn needs a null after the last argument. The pointers borrow from `program` and
    // `args`, which outlive the call.
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(),
            environment ? environment : environ)
        != 0)
        fail("posix_spawn " + program);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        fail("waitpid " + program);
    // Taken before the status is checked, so the span covers just the spawn, the child's run and
    // the wait.
    const auto end = std::chrono::steady_clock::now();
    // A child killed by a signal or ending with a nonzero code stops the bench, so a returned time
    // is that of a successful run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(program + " failed");
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
}

void writeOver(const std::string &path, std::string_view bytes)
{
    // Over the old bytes and then cut to length: on ext4, emptying a large file first with
    // O_TRUNC costs more than the write itself.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    // A short write counts as a failure here, as the work must stay a single write.
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())
        || ::ftruncate(fd, off_t(bytes.size())) != 0)
        fail("cannot write " + path);
    ::close(fd);
}

} // namespace fixture

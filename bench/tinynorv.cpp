// The benchmarks' compiler: as cheap as a compiler can be, so that a round trip measures the
// bridge and the process start, not a compiler. It reads none of its input. When the working
// directory holds "BENCH.ERR", the log is that file's text (an error); else the log is empty
// and the output is "BENCH.BIN" (a hard link, so that megabytes of output cost nothing to
// write) or, without one, 16 fixed bytes.
// Arguments as the bridge passes them: input, listing, output, log.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>

namespace {

void writeFile(const char *name, const void *bytes, std::size_t size)
{
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        _exit(2);
    if (size > 0 && write(fd, bytes, size) != static_cast<ssize_t>(size))
        _exit(3);
    close(fd);
}

} // namespace

int main(int argc, char **argv)
{
    const char *log = argc > 4 ? argv[4] : "SCRIPT.LOG";
    const char *output = argc > 3 ? argv[3] : "SCRIPT.BIN";
    const int error = open("BENCH.ERR", O_RDONLY);
    if (error >= 0) {
        char text[256];
        const ssize_t n = read(error, text, sizeof text);
        close(error);
        writeFile(log, text, n > 0 ? std::size_t(n) : 0);
        return 1;
    }
    writeFile(log, "", 0);
    if (link("BENCH.BIN", output) == 0)
        return 0;
    static const unsigned char compiled[16]
        = { 'N', 'O', 'R', 'V', 0, 1, 2, 3, 0x80, 0x9d, 0xff, 0, 'E', 'N', 'D', '\n' };
    writeFile(output, compiled, sizeof compiled);
    return 0;
}

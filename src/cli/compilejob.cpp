// One job of a parallel compile, and the frames in which it talks with the command: a 32-bit
// length, then the QDataStream of a source (to the job) or of a ScriptCompile (from it).
#include "compilejobframes.h"

#include "commands.h"
#include "compilejobs.h"
#include "interruption.h"

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

bool readExactly(char *data, std::size_t size)
{
    return std::fread(data, 1, size, stdin) == size;
}

} // namespace

int RunCompileJob()
{
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    const Interruption interruption;
    for (;;) {
        unsigned char head[4];
        if (!readExactly(reinterpret_cast<char *>(head), 4))
            break; // the command is done with this job, or went
        QByteArray frame(qsizetype(jobframes::length(head)), Qt::Uninitialized);
        if (!readExactly(frame.data(), std::size_t(frame.size())))
            break;
        const ScriptCompile compile = CompileScript(jobframes::source(frame));
        if (Interruption::signal())
            break; // the compile was cut short: no answer
        const QByteArray answer = jobframes::frame(compile);
        if (std::fwrite(answer.constData(), 1, std::size_t(answer.size()), stdout)
                != std::size_t(answer.size())
            || std::fflush(stdout) != 0)
            break;
    }
    return Interruption::signal() ? Interruption::exitStatus() : 0;
}

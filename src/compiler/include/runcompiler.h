#pragma once

#include "compileoutcome.h"
#include "compilersession.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <stdexcept>

// Window styles for the batch process.
inline constexpr int SW_HIDE = 0; // Ok: the compiler's console stays hidden
inline constexpr int SW_SHOWNORMAL = 1; // TEST: a normal window that takes the focus

// A file operation of the run failed (working directory not writable, include file
// unreadable, disk full ...). what() names the file and the system's reason (UTF-8).
// Thrown only after any "COMPILE.BAT" that the run wrote has been removed; the outcome
// handler is not called for such a run.
class CompilerRunError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using CompileOutcomeHandler = std::function<void(const CompileOutcome &)>;

// The source as the compiler is given it after the include file's lines, made in one pass over
// the text: each character its byte of the ANSI code page ('?' for one without), the CR LF
// pairs between lines as they are. Since every other character has its byte, these bytes are
// the text exactly unless `unmappable` names a character.
struct StagedSource
{
    QByteArray bytes;
    // The first character without a byte: its index in the text and its code point (a
    // surrogate pair is one character); -1 when there is none.
    qsizetype unmappable = -1;
    char32_t unmappableCodePoint = 0;
};
// A `lineBreak` unit (a text document's U+2029) is a line break, staged as CR LF.
StagedSource StageSource(QStringView source, char16_t lineBreak = 0);

// One whole compiler run in the current working directory. Calls `handler` exactly
// once, on the calling thread, then deletes "COMPILE.BAT" if this run wrote it.
// Blocks until the compiler's batch process has ended; `whileRunning`, when given, is called
// on the calling thread once the compiler has started, before that wait (not at all when the
// compiler does not start), for work that needs neither the compiler nor its files.
void RunCompiler(const QString &source, int windowStyle, const CompileOutcomeHandler &handler,
    const std::function<void()> &whileRunning = {});
// The same run for a source staged already (the editor's, which checked it on the way).
void RunCompiler(const StagedSource &source, int windowStyle, const CompileOutcomeHandler &handler,
    const std::function<void()> &whileRunning = {});

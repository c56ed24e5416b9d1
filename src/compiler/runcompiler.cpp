#include "runcompiler.h"

#include "cmd.h"
#include "codepage.h"
#include "compilelock.h"
#include "errorline.h"
#include "fileapi.h"
#include "module1.h"
#include "staging.h"

namespace {

// A message from the log is shown in a message box: one longer than this is cut, with a mark.
constexpr qsizetype kShownMessageLength = 1000;

QString shownMessage(QString message)
{
    if (message.size() > kShownMessageLength) {
        message.truncate(kShownMessageLength);
        message += QChar(0x2026); // HORIZONTAL ELLIPSIS
    }
    return message;
}

// Everything between the two existence tests and the outcome handler. `before` is the
// directory as the tests saw it; what the compiler leaves is looked up in a listing made
// after it has ended.
CompileOutcome compile(QByteArrayView source, int windowStyle, bool &wroteBatch,
    const fileapi::Listing &before, const std::function<void()> &whileRunning)
{
    CompileOutcome outcome;
    // Only what this run's compiler writes may be read: a log or output left by an earlier
    // run would report that run's result, and Ok would store its old bytes.
    fileapi::deleteAllSpellings("SCRIPT.LOG", before);
    fileapi::deleteAllSpellings("SCRIPT.BIN", before);

    const std::int32_t includeLineCount = stageScript(source, before);

    wroteBatch = true;
    stageBatchFile(before);

    if (QString failure = PrepareCompilerRun(before); !failure.isEmpty()) {
        outcome.value = CompileOutcome::NotStarted;
        outcome.detail = std::move(failure);
        return outcome;
    }
    std::string whyNot;
    const std::uint32_t processId = cmd::startBatchFile(kBatchFile, windowStyle, &whyNot);
    if (processId == 0) {
        outcome.value = CompileOutcome::NotStarted;
        outcome.detail = QString::fromStdString(whyNot);
        return outcome;
    }
    WaitForProcess(processId, whileRunning);

    const fileapi::Listing after;
    if (!after.findFile("SCRIPT.LOG")) { // FileExists, in the listing
        outcome.value = CompileOutcome::NoLog;
        return outcome;
    }
    const std::u16string logLine = fileapi::readFirstTextLine("SCRIPT.LOG", after);
    if (!logLine.empty()) {
        ErrorLine error = parseErrorLine(
            QString(reinterpret_cast<const QChar *>(logLine.data()), qsizetype(logLine.size())),
            includeLineCount);
        outcome.value = CompileOutcome::CompileError;
        outcome.editorLine = error.editorLine;
        outcome.message = shownMessage(std::move(error.message));
        outcome.includeLineCount = includeLineCount;
        return outcome;
    }
    if (!after.findFile("SCRIPT.BIN")) {
        outcome.value = CompileOutcome::NoOutput;
        return outcome;
    }
    outcome.value = CompileOutcome::Compiled;
    outcome.compiledBytes = readFileBytes("SCRIPT.BIN", after);
    return outcome;
}

struct BatchFileRemover
{
    const bool &wroteBatch;
    CompileLock &lock;
    ~BatchFileRemover()
    {
        // Once the lock has gone, a run that took it since owns "COMPILE.BAT".
        if (!wroteBatch || !lock.retakeIfFree())
            return;
        try {
            fileapi::deleteFile(kBatchFile);
        } catch (const fileapi::FileError &) {
            // Nothing of the run is left to report it to; the next run rewrites the file.
        }
    }
};

} // namespace

StagedSource StageSource(QStringView source, char16_t lineBreak)
{
    StagedSource staged;
    // With line breaks, room for each unit to be one; only what is written is touched.
    staged.bytes = QByteArray(source.size() * (lineBreak ? 2 : 1), Qt::Uninitialized);
    std::optional<codepage::Unmappable> first;
    const char *const end = codepage::toAnsi(
        { reinterpret_cast<const char16_t *>(source.utf16()), std::size_t(source.size()) },
        staged.bytes.data(), &first, lineBreak);
    staged.bytes.truncate(end - staged.bytes.constData());
    if (first) {
        staged.unmappable = qsizetype(first->index);
        staged.unmappableCodePoint = first->codePoint;
    }
    return staged;
}

void RunCompiler(const QString &source, int windowStyle, const CompileOutcomeHandler &handler,
    const std::function<void()> &whileRunning)
{
    RunCompiler(StageSource(source), windowStyle, handler, whileRunning);
}

void RunCompiler(const StagedSource &source, int windowStyle, const CompileOutcomeHandler &handler,
    const std::function<void()> &whileRunning)
{
    bool wroteBatch = false;
    CompileLock lock; // waits for another run in this directory, or throws CompileGivenUp
    // Deletes "COMPILE.BAT" after the handler, or before a failure reaches the caller.
    const BatchFileRemover remover { wroteBatch, lock };
    CompileOutcome outcome;
    try {
        // One listing for the two existence tests (FileExists, in the listing) and staging.
        const fileapi::Listing before;
        if (!before.findFile("NORV.EXE"))
            outcome.value = CompileOutcome::CompilerMissing;
        else if (!before.findFile("NORV.INC"))
            outcome.value = CompileOutcome::IncludeMissing;
        else
            outcome = compile(source.bytes, windowStyle, wroteBatch, before, whileRunning);
    } catch (const fileapi::FileError &error) {
        throw CompilerRunError(error.what());
    }
    lock.release(); // the compiler's files are read: the handler's message holds no one up
    handler(outcome);
}

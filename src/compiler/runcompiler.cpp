#include "runcompiler.h"

#include "cmd.h"
#include "codepage.h"
#include "errorline.h"
#include "fileapi.h"
#include "module1.h"

#include <string_view>

namespace {

constexpr char kBatchFile[] = "COMPILE.BAT";
constexpr std::u16string_view kCommand = u"NORV SCRIPT.BAS SCRIPT.ASM SCRIPT.BIN SCRIPT.LOG";

std::u16string_view view(const QString &text)
{
    return { reinterpret_cast<const char16_t *>(text.constData()), std::size_t(text.size()) };
}

// The include file's lines, then the source; returns how many lines came from the include file.
// Written with one write; the include's bytes are copied, not converted and back.
std::int32_t stageSource(const QString &source)
{
    const std::u16string_view text = view(source);
    std::size_t includeLines = 0;
    fileapi::ByteBuffer staged
        = fileapi::readTextLineBytes("norv.inc", text.size() + 2, includeLines);
    char *end = codepage::writeAnsi(text, staged.data + staged.size);
    *end++ = '\r';
    *end++ = '\n';
    staged.size = std::size_t(end - staged.data);
    fileapi::writeFile("script.bas", staged.view());
    return std::int32_t(includeLines);
}

QString readCompiledBytes()
{
    const std::string bytes = fileapi::readFile("SCRIPT.BIN");
    QString text(qsizetype(bytes.size()), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes)
        *out++ = QChar(codepage::ansiToChar(static_cast<unsigned char>(byte)));
    return text;
}

// Everything between the two existence tests and the outcome handler. The directory is
// listed once before the compiler runs and once after; the run's own writes and deletions
// keep that listing true.
CompileOutcome compile(
    const QString &source, int windowStyle, bool &wroteBatch, fileapi::SharedListing &listing)
{
    CompileOutcome outcome;
    // Only what this run's compiler writes may be read: a log or output left by an earlier
    // run would report that run's result, and Ok would store its old bytes.
    fileapi::deleteAllSpellings("SCRIPT.LOG");
    fileapi::deleteAllSpellings("SCRIPT.BIN");

    const std::int32_t includeLineCount = stageSource(source);

    wroteBatch = true;
    fileapi::writeTextLines(kBatchFile, { kCommand });

    const std::uint32_t processId = cmd::startBatchFile(kBatchFile, windowStyle);
    if (processId == 0) {
        outcome.value = CompileOutcome::NotStarted;
        return outcome;
    }
    WaitForProcess(processId);
    listing.relist(); // the compiler has written its files

    if (!FileExists("SCRIPT.LOG")) {
        outcome.value = CompileOutcome::NoLog;
        return outcome;
    }
    const std::u16string logLine = fileapi::readFirstTextLine("SCRIPT.LOG");
    if (!logLine.empty()) {
        ErrorLine error = parseErrorLine(
            QString(reinterpret_cast<const QChar *>(logLine.data()), qsizetype(logLine.size())),
            includeLineCount);
        outcome.value = CompileOutcome::CompileError;
        outcome.editorLine = error.editorLine;
        outcome.message = std::move(error.message);
        return outcome;
    }
    if (!FileExists("SCRIPT.BIN")) {
        outcome.value = CompileOutcome::NoOutput;
        return outcome;
    }
    outcome.value = CompileOutcome::Compiled;
    outcome.compiledBytes = readCompiledBytes();
    return outcome;
}

struct BatchFileRemover
{
    const bool &wroteBatch;
    ~BatchFileRemover()
    {
        if (!wroteBatch)
            return;
        try {
            fileapi::deleteFile(kBatchFile);
        } catch (const fileapi::FileError &) {
            // Nothing of the run is left to report it to; the next run rewrites the file.
        }
    }
};

} // namespace

void RunCompiler(const QString &source, int windowStyle, const CompileOutcomeHandler &handler)
{
    bool wroteBatch = false;
    // Deletes "COMPILE.BAT" after the handler, or before a failure reaches the caller.
    const BatchFileRemover remover { wroteBatch };
    CompileOutcome outcome;
    try {
        // Until the handler: it may change the directory, so the removal lists it anew.
        fileapi::SharedListing listing;
        if (!FileExists("NORV.EXE"))
            outcome.value = CompileOutcome::CompilerMissing;
        else if (!FileExists("NORV.INC"))
            outcome.value = CompileOutcome::IncludeMissing;
        else
            outcome = compile(source, windowStyle, wroteBatch, listing);
    } catch (const fileapi::FileError &error) {
        throw CompilerRunError(error.what());
    }
    handler(outcome);
}

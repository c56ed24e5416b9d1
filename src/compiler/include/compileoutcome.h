#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// The result of one compiler run.
struct CompileOutcome
{
    enum Value {
        CompilerMissing, // "NORV.EXE" not found
        IncludeMissing, // "NORV.INC" not found
        NotStarted, // the batch file did not start (process id 0)
        NoLog, // no "SCRIPT.LOG" after the batch process ended
        CompileError, // the log's first line is not empty
        NoOutput, // empty first log line, no "SCRIPT.BIN"
        Compiled, // empty first log line, "SCRIPT.BIN" read
    };

    Value value = CompilerMissing;
    // CompileError: the zero-based line of the editor text, or none; and the message, cut to
    // 1,000 characters and then ended by "…" (U+2026) when the log's line is longer.
    std::optional<std::int32_t> editorLine;
    QString message;
    // CompileError: how many lines of "norv.inc" came before the source in "script.bas", as
    // the staging wrote them (an editor line below 0 is one of theirs).
    std::int32_t includeLineCount = 0;
    // Compiled: the bytes of "SCRIPT.BIN", as they were read.
    QByteArray compiledBytes;
    // NotStarted, when known: a line for the operator on what is missing and how to get it
    // (e.g. Wine's 32-bit part for a 32-bit Windows compiler); empty otherwise.
    QString detail;
};

// The command that ran the compiler: TEST and Ok word a missing or unstartable compiler apart.
enum class CompileCommand { Test, Ok };

// What the operator is told of an outcome, in the words of the command that ran it: for
// CompileError the compiler's own message, for Compiled TEST's word of success. NotStarted's
// detail is not among them: a window shows it on a line of its own, a command after a colon.
QString OutcomeMessage(const CompileOutcome &outcome, CompileCommand command);

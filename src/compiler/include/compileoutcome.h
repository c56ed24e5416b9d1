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
    // Compiled: the bytes of "SCRIPT.BIN", as they were read.
    QByteArray compiledBytes;
    // NotStarted, when known: a line for the operator on what is missing and how to get it
    // (e.g. Wine's 32-bit part for a 32-bit Windows compiler); empty otherwise.
    QString detail;
};

#pragma once

// For the tests that link tervale_compiler: a whole compiler run as its caller sees it, and the
// include file and byte form those tests share. Header-only, so that tervale_testkit itself
// does not link the compiler bridge.
#include "codepage.h"
#include "runcompiler.h"

#include "workdir.h"

#include <QByteArray>
#include <QString>

// The batch file's line that RunCompiler writes, and a small "NORV.INC".
inline const QByteArray kBatch = "NORV SCRIPT.BAS SCRIPT.ASM SCRIPT.BIN SCRIPT.LOG\r\n";
inline const QByteArray kInclude = "' constants\r\nCONST Continue = 1\r\nCONST Cancel = 0\r\n";

// What the handler of one RunCompiler call saw: how often it was called, the outcome, and
// "COMPILE.BAT" as it was while the handler ran.
struct Run
{
    int calls = 0;
    CompileOutcome outcome;
    QByteArray batchDuringHandler;
};

inline Run run(const QString &source, int windowStyle = SW_HIDE)
{
    Run result;
    RunCompiler(source, windowStyle, [&result](const CompileOutcome &outcome) {
        ++result.calls;
        result.outcome = outcome;
        result.batchDuringHandler = readAnySpelling("COMPILE.BAT");
    });
    return result;
}

// The outcome as a failing comparison shows it: its value, and what it says beside it.
inline QString describe(const CompileOutcome &outcome)
{
    QString text = "outcome " + QString::number(int(outcome.value));
    if (!outcome.message.isEmpty())
        text += ", message \"" + outcome.message + '"';
    if (!outcome.detail.isEmpty())
        text += ", detail \"" + outcome.detail + '"';
    return text;
}

// The text in the code page, a byte a character, as the compiled bytes hold it.
inline QByteArray toBytes(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text)
        bytes += char(codepage::charToAnsi(c.unicode()));
    return bytes;
}

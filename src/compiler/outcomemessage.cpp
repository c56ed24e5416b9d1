/*
 * Turns an outcome into a fixed text, or for a compile error into the message it carries.
 */
#include "compileoutcome.h"

QString OutcomeMessage(const CompileOutcome &outcome, CompileCommand command)
{
    const bool ok = command == CompileCommand::Ok;
    switch (outcome.value) {
    case CompileOutcome::CompilerMissing:
        // Ok's suffix tells a missing compiler (error2) from one that did not start (error1); TEST
        // words both alike.
        return ok ? QStringLiteral("Unable to execute norv.exe!error2")
                  : QStringLiteral("Unable to execute norv.exe!");
    case CompileOutcome::IncludeMissing:
        return QStringLiteral("File 'norv.inc' not found!");
    case CompileOutcome::NotStarted:
        return ok ? QStringLiteral("Unable to execute norv.exe!error1")
                  : QStringLiteral("Unable to execute norv.exe!");
    case CompileOutcome::NoLog:
        return QStringLiteral("Error: script.log not found!");
    case CompileOutcome::CompileError:
        return outcome.message;
    case CompileOutcome::NoOutput:
        return QStringLiteral("An unknown error occurred when assembling script!");
    case CompileOutcome::Compiled:
        // Falls out to the success text, which a value outside the enumerators would also get.
        break;
    }
    return QStringLiteral("Script compiled successfully!");
}

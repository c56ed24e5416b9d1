/*
 * Compiles one script's source and turns what came of it into a result with a message and, where
 * known, a line. SourceProblem is the test to make before a compile: it finds the first character
 * that the compiler's input cannot hold. CompileScript runs the compiler and sorts its outcomes
 * into Compiled, Failed, which concerns this script alone, and Stopped, on which the recompile
 * command ends its run. CompilerInput and SourceOfInput convert between a source and the bytes of
 * that input.
 */
#include "scriptcompile.h"

#include "codepage.h"
#include "runcompiler.h"
#include "storedtext.h"

namespace {

// Copies nothing: the view is good only as long as the characters behind text.
std::u16string_view view(QStringView text)
{
    return { reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size()) };
}

// The line of `index`, counted as the compiler counts the lines of its input: a CR LF or a
// lone CR ends a line, a lone LF does not.
qint64 lineOf(QStringView text, qsizetype index)
{
    qint64 line = 1;
    for (qsizetype i = 0; i < index; ++i) {
        if (text[i] == QLatin1Char('\r'))
            ++line; // the LF of a CR LF adds nothing
    }
    return line;
}

ScriptProblem compileError(const CompileOutcome &outcome)
{
    if (!outcome.editorLine)
        return { std::nullopt, outcome.message };
    const qint64 line = qint64(*outcome.editorLine) + 1;
    if (line >= 1)
        return { line, outcome.message };
    // Inside the include file: said with the include file's own line.
    const qint64 included = line + outcome.includeLineCount;
    if (included >= 1)
        return { std::nullopt,
            QStringLiteral("NORV.INC:%1: %2").arg(QString::number(included), outcome.message) };
    return { std::nullopt, outcome.message };
}

} // namespace

std::optional<ScriptProblem> SourceProblem(QStringView source)
{
    const qsizetype nul = source.indexOf(QChar(0));
    const std::optional<codepage::Unmappable> unmappable = codepage::firstUnmappable(view(source));
    // Of the two kinds of problem, the one nearer the start of the text is reported.
    if (nul >= 0 && (!unmappable || qsizetype(unmappable->index) > nul))
        return ScriptProblem { lineOf(source, nul),
            QStringLiteral("a NUL character, which a script cannot hold") };
    if (!unmappable)
        return std::nullopt;
    const qsizetype i = qsizetype(unmappable->index);
    // A code point above 0xFFFF takes two QChars, and both are needed to show it. A lone surrogate
    // cannot be shown, so its message has the number alone.
    const bool pair = unmappable->codePoint > 0xFFFF;
    QString character = QStringLiteral("U+")
        + QString::number(uint(unmappable->codePoint), 16)
              .toUpper()
              .rightJustified(4, QLatin1Char('0'));
    if (!QChar::isSurrogate(source[i].unicode()) || pair)
        character += QStringLiteral(" '%1'").arg(source.sliced(i, pair ? 2 : 1));
    return ScriptProblem { lineOf(source, i),
        QStringLiteral("the character %1 cannot be written in the code page").arg(character) };
}

QByteArray CompilerInput(QStringView source)
{
    return StageSource(source).bytes + "\r\n";
}

QString SourceOfInput(const QByteArray &bytes)
{
    // Takes off at most the one CR LF that CompilerInput adds, so the source's own line ends stay.
    return bytesAsCharacters(bytes.endsWith("\r\n") ? QByteArrayView(bytes).chopped(2) : bytes);
}

QString NotStartedMessage(const QString &detail)
{
    // An outcome made up only for its value, so that the wording comes from OutcomeMessage here
    // too.
    CompileOutcome notStarted;
    notStarted.value = CompileOutcome::NotStarted;
    const QString message = OutcomeMessage(notStarted, CompileCommand::Ok);
    return detail.isEmpty() ? message : message + QStringLiteral(": ") + detail;
}

ScriptCompile CompileScript(const QString &source, const std::function<void()> &whileRunning)
{
    ScriptCompile compile;
    try {
        // The callback writes into compile by reference, so it has to have run by the time
        // RunCompiler returns.
        RunCompiler(
            source, SW_HIDE,
            [&compile](const CompileOutcome &outcome) {
                // Ok's words, so that an operator who knows the editor's messages knows these.
                const QString message = OutcomeMessage(outcome, CompileCommand::Ok);
                switch (outcome.value) {
                case CompileOutcome::CompilerMissing:
                case CompileOutcome::IncludeMissing:
                    compile = { ScriptCompile::Stopped, {}, { std::nullopt, message } };
                    break;
                case CompileOutcome::NotStarted:
                    compile = { ScriptCompile::Stopped, {},
                        { std::nullopt, NotStartedMessage(outcome.detail) } };
                    break;
                // With no log or no output there is no line to give, but other scripts can still
                // be compiled.
                case CompileOutcome::NoLog:
                case CompileOutcome::NoOutput:
                    compile = { ScriptCompile::Failed, {}, { std::nullopt, message } };
                    break;
                case CompileOutcome::CompileError:
                    compile = { ScriptCompile::Failed, {}, compileError(outcome) };
                    break;
                case CompileOutcome::Compiled:
                    compile = { ScriptCompile::Compiled, outcome.compiledBytes, {} };
                    break;
                }
            },
            whileRunning);
    } catch (const CompilerRunError &error) {
        // An exception becomes Stopped, so callers have one path for whatever ends a run.
        compile = { ScriptCompile::Stopped, {}, { std::nullopt, QString::fromUtf8(error.what()) } };
    }
    return compile;
}

#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// A line of a script's file, from 1, and what is wrong there (or, without a line, with it).
struct ScriptProblem
{
    std::optional<qint64> line;
    QString message;
};

// What a source holds that the compiler cannot be given as it stands: a character that the
// code page cannot represent (the editor's TEST and Ok refuse it too), or a NUL, which a
// stored script cannot hold. std::nullopt when there is none.
std::optional<ScriptProblem> SourceProblem(QStringView source);

// The bytes that the compiler is given for the source, after the include file's lines: the
// source in the code page, then CR LF. Only for a source without a SourceProblem.
QByteArray CompilerInput(QStringView source);

// The source whose CompilerInput these bytes are (a last CR LF taken off, when there is one).
QString SourceOfInput(const QByteArray &bytes);

// One compile as Ok does it: the same compiler bridge in the working directory, with the
// compiler's window hidden. `whileRunning` as RunCompiler takes it.
struct ScriptCompile
{
    enum Result {
        Compiled, // `bytes` hold the output
        Failed, // the script's own failure: `problem`
        Stopped, // the working directory's failure (no compiler, no include file, a file
                 // that cannot be written): `problem.message`, and no other script can compile
    };
    Result result = Failed;
    QByteArray bytes;
    ScriptProblem problem;
};
ScriptCompile CompileScript(const QString &source, const std::function<void()> &whileRunning = {});

// Ok's message for a compiler that could not be started, with what the bridge knows of why.
QString NotStartedMessage(const QString &detail);

#pragma once

#include <QString>

#include <chrono>
#include <optional>

// A script name or a compiler's message as it is printed: a backslash as \\, a control
// character (and a surrogate without its partner) as \xNN or \uNNNN, so that a name can
// neither break a line nor move a terminal's cursor.
QString Printable(QStringView text);

// A message that may carry a server's or a trigger's text: its control characters as \xNN,
// the rest (a path's backslashes among it) as it is.
QString WithoutControls(QStringView text);

// A count and its noun, agreeing: "1 script", "2 scripts".
QString Counted(qsizetype count, const char *one, const char *many);

// What a command prints while it works through the scripts. Failures go to standard error,
// always, one a line: `NAME:LINE: message`, or `NAME: message`. When standard error is a
// terminal the run's progress is shown there on one line, rewritten in place; --quiet leaves
// out everything but the failures.
class Reporter
{
public:
    Reporter(qsizetype total, bool quiet);
    ~Reporter();
    Reporter(const Reporter &) = delete;
    Reporter &operator=(const Reporter &) = delete;

    // `done` scripts have been dealt with, and the one called `name` is being compiled:
    // `[done/total] rate, time left: name`.
    void progress(qsizetype done, const QString &name);
    void failure(const QString &name, std::optional<qint64> line, const QString &message);
    // A failure that ends the run, or one of the whole command: `tervale-script-editor: text`.
    void error(const QString &text);
    // A word on the run itself (`tervale-script-editor: text`), only when standard error is a
    // terminal: someone is watching.
    void note(const QString &text);
    // A line on standard error that is no failure (a file removed, a file kept).
    void remark(const QString &text);
    // A line of the command's result on standard output, even when quiet (--dry-run's list).
    void result(const QString &text);
    // The closing line on standard output, unless quiet.
    void summary(const QString &text);

private:
    void clearProgress();

    qsizetype m_total;
    bool m_quiet;
    bool m_terminal;
    bool m_progressShown = false;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

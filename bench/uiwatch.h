#pragma once

#include "measure.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// Watches the whole application while a side works as a user would: answers a name prompt
// (QInputDialog) the moment it shows, and notes when a watched widget's first paint has
// reached the screen (after the paint and its flush), then calls back.
class UiWatch : public QObject
{
public:
    UiWatch();
    ~UiWatch() override;

    void setAnswer(const QString &answer) { m_answer = answer; }
    Clock::time_point promptAnswered() const { return m_promptAnswered; }

    // The next paint of a widget that `match` accepts: `then` is called with it once that
    // paint has been flushed, and paintedAt() gives the time.
    void armPaint(std::function<bool(QWidget *)> match, std::function<void(QWidget *)> then);
    bool armed() const { return m_armed; }
    Clock::time_point paintedAt() const { return m_painted; }

    // Matchers: the viewport of the text box named `box`; any part of a message box.
    static std::function<bool(QWidget *)> viewportOf(const QString &box);
    static std::function<bool(QWidget *)> messageBox();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_answer;
    Clock::time_point m_promptAnswered;
    bool m_armed = false;
    std::function<bool(QWidget *)> m_match;
    std::function<void(QWidget *)> m_then;
    Clock::time_point m_painted;
};

// Runs the event loop until `done` holds.
void waitUntil(const std::function<bool()> &done);

#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

// Watches the whole application while a script is opened the way the user opens it: answers
// the launcher's name prompt as soon as it shows, and notes when the text box named `box` has
// finished its first paint (after the paint and the flush to the screen), then calls `painted`.
class EditorWatch : public QObject
{
public:
    using Clock = std::chrono::steady_clock;

    EditorWatch();
    ~EditorWatch() override;

    // Watch for the next first paint of the viewport of the widget named `box`.
    void arm(const QString &box, std::function<void(QWidget *box)> painted);
    void setAnswer(const QString &answer) { m_answer = answer; }

    Clock::time_point promptAnswered() const { return m_promptAnswered; }
    Clock::time_point paintedAt() const { return m_painted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_answer;
    QString m_box;
    bool m_armed = false;
    std::function<void(QWidget *)> m_onPainted;
    Clock::time_point m_promptAnswered;
    Clock::time_point m_painted;
};

#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

// Acts on the next modal window of a class to come up (a message box, the prompt, the editor),
// from inside that window's own event loop. Watching stops when it has acted or when this
// object goes, so a window that never comes up is seen as answered() == false.
class ModalAnswer
{
public:
    ModalAnswer(const char *className, std::function<void(QWidget *)> act)
        : m_className(className)
        , m_act(std::move(act))
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    bool answered() const { return m_answered; }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || !w->inherits(m_className))
            return;
        m_timer.stop();
        m_answered = true;
        m_act(w);
    }

    const char *m_className;
    std::function<void(QWidget *)> m_act;
    QTimer m_timer;
    bool m_answered = false;
};

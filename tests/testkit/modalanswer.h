#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

// Acts on the next modal window of a class to come up (a message box, the prompt, the editor),
// from inside that window's own event loop; with Every, on each one that comes up while this
// object lives. Watching stops when it has acted once (Once) or when this object goes, so a
// window that never comes up is seen as answered() == false.
class ModalAnswer
{
public:
    enum Times { Once, Every };

    ModalAnswer(const char *className, std::function<void(QWidget *)> act, Times times = Once)
        : m_className(className)
        , m_act(std::move(act))
        , m_times(times)
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    bool answered() const { return m_count > 0; }
    int count() const { return m_count; }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || !w->inherits(m_className))
            return;
        // One act per window: one still up after it was acted on is not acted on again.
        if (w == m_last)
            return;
        if (m_times == Once)
            m_timer.stop();
        m_last = w;
        ++m_count;
        m_act(w);
    }

    const char *m_className;
    std::function<void(QWidget *)> m_act;
    Times m_times;
    QTimer m_timer;
    QPointer<QWidget> m_last;
    int m_count = 0;
};

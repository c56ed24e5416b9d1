/*
 * Recognises moments in an application-wide event filter, a prompt's Show or a matching Paint, and
 * queues the reaction, so that it runs from the event loop after the event itself. armPaint() is
 * good for one match. waitUntil() turns that loop until a condition holds.
 */
#include "uiwatch.h"

#include <QApplication>
#include <QEvent>
#include <QInputDialog>
#include <QMessageBox>
#include <QWidget>

UiWatch::UiWatch()
{
    qApp->installEventFilter(this);
}

UiWatch::~UiWatch()
{
    qApp->removeEventFilter(this);
}

void UiWatch::armPaint(std::function<bool(QWidget *)> match, std::function<void(QWidget *)> then)
{
    m_match = std::move(match);
    m_then = std::move(then);
    m_armed = true;
}

std::function<bool(QWidget *)> UiWatch::viewportOf(const QString &box)
{
    // A text box paints on its viewport, a child widget, so the name is looked for on the parent.
    return
        [box](QWidget *w) { return w->parentWidget() && w->parentWidget()->objectName() == box; };
}

std::function<bool(QWidget *)> UiWatch::messageBox()
{
    return [](QWidget *w) { return qobject_cast<QMessageBox *>(w->window()) != nullptr; };
}

bool UiWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        if (auto *prompt = qobject_cast<QInputDialog *>(watched)) {
            // Typed at once: the time a person takes to type is none of the program's.
            QMetaObject::invokeMethod(
                prompt,
                [this, prompt] {
                    prompt->setTextValue(m_answer);
                    // Taken before accept(), so that whatever the answer sets off counts as later.
                    m_promptAnswered = Clock::now();
                    prompt->accept();
                },
                Qt::QueuedConnection);
        }
    } else if (m_armed && event->type() == QEvent::Paint) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && m_match(widget)) {
            // Disarmed here and not in the queued call, or a second paint before that call would
            // queue another.
            m_armed = false;
            // Queued: the paint and its flush to the screen come first.
            QMetaObject::invokeMethod(
                this,
                [this, widget] {
                    m_painted = Clock::now();
                    // Taken out first: the call may arm the watch again.
                    const std::function<void(QWidget *)> then = std::move(m_then);
                    then(widget);
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

void waitUntil(const std::function<bool()> &done)
{
    // Sleeps between events, so `done` must come true through one.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

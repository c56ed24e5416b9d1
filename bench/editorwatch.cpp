/*
 * Records two moments of opening a script from an event filter on the whole application. A shown
 * input dialog gets the stored answer through the event loop, and after arm() the next matching
 * paint records its time and runs the callback.
 */
#include "editorwatch.h"

#include <QApplication>
#include <QEvent>
#include <QInputDialog>
#include <QWidget>

EditorWatch::EditorWatch()
{
    // Needs a live QApplication, here and again in the destructor.
    qApp->installEventFilter(this);
}

EditorWatch::~EditorWatch()
{
    qApp->removeEventFilter(this);
}

void EditorWatch::arm(const QString &box, std::function<void(QWidget *)> painted)
{
    m_box = box;
    m_onPainted = std::move(painted);
    m_armed = true;
}

bool EditorWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        if (auto *prompt = qobject_cast<QInputDialog *>(watched)) {
            // Typed at once: the time a person takes to type is none of the tool's.
            QMetaObject::invokeMethod(
                prompt,
                [this, prompt] {
                    prompt->setTextValue(m_answer);
                    m_promptAnswered = Clock::now();
                    prompt->accept();
                },
                Qt::QueuedConnection);
        }
    } else if (m_armed && event->type() == QEvent::Paint) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // A scroll area paints on its viewport, a child, so the name is compared with the
        // parent's.
        QWidget *box = widget ? widget->parentWidget() : nullptr;
        if (box && box->objectName() == m_box) {
            // Disarmed before queuing, so further paints cannot queue a second callback.
            m_armed = false;
            // Queued: the paint and its flush to the screen come first.
            QMetaObject::invokeMethod(
                this,
                [this, box] {
                    m_painted = Clock::now();
                    m_onPainted(box);
                },
                Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

#include "firstpaintexit.h"

#include <QEvent>
#include <QMetaObject>

#include <unistd.h>

bool FirstPaintExit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && !m_seen) {
        m_seen = true;
        // Queued, so that the paint and the flush of the window to the screen happen first;
        // the teardown is no part of a start.
        QMetaObject::invokeMethod(
            this, [] { _exit(0); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

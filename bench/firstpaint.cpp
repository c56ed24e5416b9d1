// Preloaded into a Qt program (LD_PRELOAD), ends it right after its first paint has reached
// the screen, so that a start measured from spawn to exit ends where a person first sees the
// window. The program itself is run unchanged: the tool's start case runs the shipped binary.
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include <unistd.h>

namespace {

class ExitAtFirstPaint : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Queued, so that the paint and its flush to the screen come first; the teardown
            // is no part of a start.
            QMetaObject::invokeMethod(
                this, [] { _exit(0); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

// Called as each application object is made (the tool makes one for its options first).
void watchApplication()
{
    static auto *filter = new ExitAtFirstPaint;
    QCoreApplication::instance()->installEventFilter(filter);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watchApplication)

#pragma once

#include <QObject>

// Ends the program at the first paint of the widget it watches: a start measured from the
// parent's spawn to this process's exit then ends where the user first sees the window.
class FirstPaintExit : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_seen = false;
};

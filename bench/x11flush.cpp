/*
 * Empties Xlib's output buffer on Qt's own connection, awaiting no reply.
 */
#include "x11flush.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

void flushWindowSystem()
{
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        XFlush(x11->display());
}

#include "x11flush.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

void flushWindowSystem()
{
    // The offscreen platform answers as an X11 one too, without a display.
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        if (Display *display = x11->display())
            XFlush(display);
}

#include "windowsystem.h"

#include <QGuiApplication>

// Last: Xlib's macros (None, Bool, Status ...) would clash with Qt's names.
#include <X11/Xlib.h>

void FlushWindowSystem()
{
    // The toolkit flushes its own connection, but writes the legacy title property (WM_NAME)
    // through Xlib, whose buffer it leaves until later.
    if (const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (Display *display = x11->display())
            XFlush(display);
    }
}

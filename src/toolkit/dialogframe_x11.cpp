#include "dialogframe.h"

#include <QGuiApplication>
#include <QWidget>

// Last: Xlib's macros (None, Bool, Status ...) would clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The Motif window manager hints, as window managers read them.
constexpr long MwmHintsFunctions = 1L << 0;
constexpr long MwmHintsDecorations = 1L << 1;
constexpr long MwmFuncMove = 1L << 2;
constexpr long MwmDecorBorder = 1L << 1;
constexpr long MwmDecorTitle = 1L << 3;

} // namespace

void AskForFixedDialogFrame(QWidget *window)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return;
    const auto id = static_cast<Window>(window->winId());

    // Moved, never resized, minimised, maximised or closed by the frame.
    long motif[5] = { MwmHintsFunctions | MwmHintsDecorations, MwmFuncMove,
        MwmDecorBorder | MwmDecorTitle, 0, 0 };
    const Atom motifHints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(display, id, motifHints, motifHints, 32, PropModeReplace,
        reinterpret_cast<unsigned char *>(motif), 5);

    // Added to the states Qt puts there when it maps the window, which it keeps.
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    long skipTaskbar = long(XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False));
    bool present = false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(
            display, id, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data)
            == Success
        && data) {
        const auto *atoms = reinterpret_cast<const long *>(data);
        for (unsigned long i = 0; i < count; ++i)
            present = present || atoms[i] == skipTaskbar;
        XFree(data);
    }
    if (!present)
        XChangeProperty(display, id, state, XA_ATOM, 32, PropModeAppend,
            reinterpret_cast<unsigned char *>(&skipTaskbar), 1);

    // Before Qt's own request to map the window, which goes out on the same connection.
    XFlush(display);
}

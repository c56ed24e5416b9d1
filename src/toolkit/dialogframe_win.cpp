#include "dialogframe.h"

#include <QWidget>
#include <QWindow>

// A dialog without system menu or boxes, owned by the launcher, is kept out of the task bar by
// Windows itself; but Qt gives every dialog a frame that can be resized, fixed size or not,
// unless asked for the thin one. The native window exists already: the flag goes to it in
// place, which changes its style without making it again.
void AskForFixedDialogFrame(QWidget *window)
{
    window->overrideWindowFlags(window->windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    if (QWindow *handle = window->windowHandle())
        handle->setFlags(window->windowFlags());
}

#include "systemmsgbox.h"

#include <QApplication>
#include <QWidget>

#include <windows.h>

std::optional<int> SystemMsgBox(const QString &prompt, int style, const QString &title)
{
    if (QGuiApplication::platformName() != QLatin1StringView("windows"))
        return std::nullopt;
    QWidget *owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    const HWND window = owner ? reinterpret_cast<HWND>(owner->window()->winId()) : nullptr;
    // The button set, the icon and the default button, as the style asks; with no window to own
    // the box, every window of the tool waits for it.
    UINT type = UINT(style) & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK);
    if (!window)
        type |= MB_TASKMODAL;
    // A NUL would end the text in the box.
    const QString text = QString(prompt).remove(QChar(0));
    const int answer = MessageBoxW(window, reinterpret_cast<LPCWSTR>(text.utf16()),
        reinterpret_cast<LPCWSTR>(title.utf16()), type);
    if (answer == 0)
        return std::nullopt; // no box (out of memory): Qt's box in its place
    return answer;
}

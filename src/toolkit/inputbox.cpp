/*
 * Runs a modal text prompt over the active window and returns what was entered; Cancel and an
 * empty entry both come back as an empty string, so callers cannot tell them apart.
 */
#include "inputbox.h"

#include <QApplication>
#include <QInputDialog>

QString InputBox(const QString &prompt, const QString &title)
{
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(QString());
#ifdef Q_OS_WIN
    // A prompt's frame, as Windows draws it, cannot be resized.
    dialog.setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
#endif
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.textValue().remove(QChar(0));
}

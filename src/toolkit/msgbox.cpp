#include "msgbox.h"

#include "systemmsgbox.h"
#include "titlebarwidth.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <utility>
#include <vector>

namespace {

// Keeps the box at least `width` wide: the box sizes itself to its layout whenever it is shown.
void setMinimumWidth(QMessageBox &box, int width)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    const QMargins margins = grid->contentsMargins();
    grid->addItem(new QSpacerItem(width - margins.left() - margins.right(), 0), grid->rowCount(), 0,
        1, grid->columnCount());
}

} // namespace

QString AppTitle()
{
    // Not set as the application's display name: on X11 that would be appended to every
    // window's caption.
    return QStringLiteral("Project1");
}

int MsgBox(const QString &prompt, int style, const std::optional<QString> &title)
{
    if (const std::optional<int> answer = SystemMsgBox(prompt, style, title.value_or(AppTitle())))
        return *answer;
    QWidget *owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    QMessageBox box(owner);
    box.setWindowTitle(title.value_or(AppTitle()));
    box.setTextFormat(Qt::PlainText);
    box.setText(prompt);
    if ((style & 0x70) == vbExclamation)
        box.setIcon(QMessageBox::Warning);

    using Button = std::pair<QMessageBox::StandardButton, int>;
    std::vector<Button> buttons;
    if ((style & 0x7) == vbYesNo)
        buttons = { { QMessageBox::Yes, vbYes }, { QMessageBox::No, vbNo } };
    else
        buttons = { { QMessageBox::Ok, vbOK } };
    for (const Button &b : buttons)
        box.addButton(b.first);
    const std::size_t defaultIndex = std::size_t((style & 0x300) >> 8);
    box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0].first);

    setMinimumWidth(box, TitleBarWidth(box.windowTitle()));
    box.exec();
    const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
    for (const Button &b : buttons) {
        if (b.first == clicked)
            return b.second;
    }
    // Closed without a button: the answer of the box's way out.
    return buttons.size() == 1 ? vbOK : buttons.back().second;
}

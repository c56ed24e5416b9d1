#pragma once

#include <QPushButton>

// A command button as the forms have it. Enter presses it when it has the focus, as Space
// does, and it never becomes a dialog's default button. Graphical, it draws its background
// colour (the palette's Button) flat, with the raised edges of a push button, sunken while it
// is down, and a dotted focus rectangle, instead of the widget style's own look.
class CommandButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CommandButton(const QString &caption, QWidget *parent = nullptr);

    void setGraphical(bool graphical);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_graphical = false;
};

/*
 * Makes a push button that answers Enter itself and can paint itself flat. Other keys, and the
 * drawing while it is not graphical, go to QPushButton, so Space and the style's look stay as they
 * are. setGraphical() sets the flag that paintEvent() reads and asks for a repaint.
 */
#include "commandbutton.h"

#include <QKeyEvent>
#include <QPainter>
#include <qdrawutil.h>

CommandButton::CommandButton(const QString &caption, QWidget *parent)
    : QPushButton(caption, parent)
{
    // A default button would take Enter from the code box.
    setAutoDefault(false);
    setDefault(false);
}

void CommandButton::setGraphical(bool graphical)
{
    m_graphical = graphical;
    update();
}

void CommandButton::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A held key presses once, as its repeats go to the base class. The keypad's Enter carries
    // KeypadModifier, which is masked out so that it counts as unmodified.
    if (enter && !event->isAutoRepeat()
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void CommandButton::paintEvent(QPaintEvent *event)
{
    if (!m_graphical) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect r = rect();
    const bool down = isDown() || isChecked();
    painter.fillRect(r, palette().color(QPalette::Button));

    // The edges in the fixed greys of the Windows scheme, whatever the face colour.
    QPalette edges = palette();
    edges.setColor(QPalette::Light, QColor(255, 255, 255));
    edges.setColor(QPalette::Midlight, QColor(227, 227, 227));
    edges.setColor(QPalette::Dark, QColor(128, 128, 128));
    edges.setColor(QPalette::Shadow, QColor(0, 0, 0));
    qDrawWinButton(&painter, r, edges, down, nullptr);

    // The caption moves with the face when it is pressed in.
    const QRect face = r.adjusted(2, 2, -2, -2).translated(down ? 1 : 0, down ? 1 : 0);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(face, Qt::AlignCenter | Qt::TextShowMnemonic, text());

    if (hasFocus()) {
        QPen dotted(palette().color(QPalette::ButtonText));
        dotted.setDashPattern({ 1, 1 });
        painter.setPen(dotted);
        // drawRect() reaches one pixel past the rectangle's right and bottom edges, so -5 there
        // matches the 4 at the left and top: at a width of 80 the outline runs from x = 4 to x =
        // 75.
        painter.drawRect(r.adjusted(4, 4, -5, -5));
    }
}

// The cheapest Qt program that shows a window with one button; it ends at the button's
// first paint.
#include "firstpaintexit.h"

#include <QApplication>
#include <QPushButton>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QPushButton button(QStringLiteral("EDIT SCRIPT"));
    FirstPaintExit exitAtPaint;
    button.installEventFilter(&exitAtPaint);
    button.show();
    return app.exec();
}

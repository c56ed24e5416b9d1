// The start's floor: the cheapest Qt program that shows a window with one button. The bench
// ends it at its first paint, as it ends the tool (firstpaint.cpp).
#include <QApplication>
#include <QPushButton>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QPushButton button(QStringLiteral("EDIT SCRIPT"));
    button.show();
    return app.exec();
}

#include "busybox.h"

#include "dialogframe.h"
#include "titlebarwidth.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Ends only when what it waits for has ended (or its time is up): neither Esc nor the window
// manager's close box (which some draw whatever is asked) take it away before.
class BusyBox : public QDialog
{
public:
    using QDialog::QDialog;
    void reject() override { }

protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
    void showEvent(QShowEvent *event) override
    {
        AskForFixedDialogFrame(this);
        QDialog::showEvent(event);
    }
};

} // namespace

void ShowBusyUntilReadable(
    const QString &text, const QString &title, int descriptor, int milliseconds)
{
    QWidget *owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    BusyBox box(owner);
    box.setObjectName(QStringLiteral("BusyBox"));
    box.setWindowTitle(title);
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    box.setModal(true);
    auto *layout = new QVBoxLayout(&box);
    auto *label = new QLabel(text, &box);
    label->setTextFormat(Qt::PlainText);
    auto *bar = new QProgressBar(&box);
    bar->setRange(0, 0); // busy: no end to show
    bar->setTextVisible(false);
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    const QMargins margins = layout->contentsMargins();
    label->setMinimumWidth(TitleBarWidth(title) - margins.left() - margins.right());

    QSocketNotifier ended(qintptr(descriptor), QSocketNotifier::Read);
    QObject::connect(&ended, &QSocketNotifier::activated, &box, [&ended, &box] {
        ended.setEnabled(false); // it stays readable: one end is enough
        box.done(QDialog::Accepted);
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &box, [&box] { box.done(QDialog::Rejected); });
    if (milliseconds >= 0)
        bound.start(milliseconds);
    box.exec();
}

#include "frmscript.h"

#include "editor/captions.h"
#include "editor/codebox.h"
#include "editor/fontmapper.h"
#include "editor/msgbox.h"
#include "editor/syscolor.h"
#include "scripts/scripttable.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

QLabel *makeLabel(
    QWidget *parent, const char *name, const QRect &place, const QColor &back, const QFont &font)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1StringView(name));
    label->setGeometry(place);
    label->setTextFormat(Qt::PlainText); // a script name is shown as typed, never as markup
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, back);
    label->setPalette(p);
    label->setFont(font);
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const char *caption, const QRect &place)
{
    auto *button = new QPushButton(QLatin1StringView(caption), parent);
    button->setObjectName(QLatin1StringView(name));
    button->setGeometry(place);
    // No default button: Enter in the code box is a line break.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

frmScript::frmScript(ScriptTable &table, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , txtCode(new CodeBox(this))
    , Label1(makeLabel(this, "Label1", QRect(0, 8, 49, 17), GetSysColor(COLOR_APPWORKSPACE),
          MapFont(QStringLiteral("MS Sans Serif"), 9.75, true)))
    , lblName(makeLabel(this, "lblName", QRect(56, 8, 249, 17), GetSysColor(COLOR_MENUTEXT),
          MapFont(QStringLiteral("Arial"), 9.75, true)))
    , btnOk(makeButton(this, "btnOk", "Ok", QRect(456, 376, 97, 33)))
    , btnCancel(makeButton(this, "btnCancel", "Cancel", QRect(248, 376, 97, 33)))
    , btnClear(makeButton(this, "btnClear", "Clear", QRect(352, 376, 97, 33)))
    , btntest(makeButton(this, "btntest", "TEST", QRect(416, 0, 105, 33)))
    , m_table(table)
{
    setObjectName(QStringLiteral("frmScript"));
    setWindowTitle(EditingCaption);
    setFixedSize(557, 414);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, GetSysColor(COLOR_APPWORKSPACE));
    setPalette(p);

    txtCode->setObjectName(QStringLiteral("txtCode"));
    txtCode->setGeometry(8, 32, 545, 337);
    txtCode->setFont(MapFont(QStringLiteral("Terminal"), 9, false));
    txtCode->setBackColor(GetSysColor(COLOR_MENUTEXT));
    txtCode->setForeColor(QColor(0, 255, 0));

    Label1->setText(QStringLiteral("Name:"));
    QPalette red = lblName->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    lblName->setPalette(red);

    // Graphical, so its background colour is drawn.
    QPalette workspace = btntest->palette();
    workspace.setColor(QPalette::Button, GetSysColor(COLOR_APPWORKSPACE));
    btntest->setPalette(workspace);
    btntest->setFont(MapFont(QStringLiteral("Arial"), 9.75, true));

    setTabOrder(txtCode, btnOk);
    setTabOrder(btnOk, btnCancel);
    setTabOrder(btnCancel, btnClear);
    setTabOrder(btnClear, btntest);
    txtCode->setFocus();

    connect(txtCode, &CodeBox::KeyPress, this, &frmScript::txtCode_KeyPress);
    connect(btnOk, &QPushButton::clicked, this, &frmScript::btnOk_Click);
    connect(btnCancel, &QPushButton::clicked, this, &frmScript::btnCancel_Click);
    connect(btnClear, &QPushButton::clicked, this, &frmScript::btnClear_Click);
    connect(btntest, &QPushButton::clicked, this, &frmScript::btntest_Click);

    centreOnScreen();
}

void frmScript::closeEditor()
{
    done(QDialog::Rejected);
}

void frmScript::txtCode_KeyPress(int &KeyAscii)
{
    if (KeyAscii == 9) {
        txtCode->setSelText(QStringLiteral("   "));
        KeyAscii = 0;
    }
}

void frmScript::btnOk_Click() { }

void frmScript::btnCancel_Click()
{
    closeEditor();
}

void frmScript::btnClear_Click()
{
    if (MsgBox(QStringLiteral("This will clear the current script from the server-- are you sure "
                              "you wish to continue?"),
            vbYesNo, QString(ServerTitle))
        != vbYes)
        return;
    const QString recordText = lblName->text() + QChar(0) + QChar(0);
    if (!m_table.StoreScript(recordText)) {
        // The script is still stored: stay open, so the user can try again or leave.
        MsgBox(m_table.lastError(), vbExclamation, QString(ServerTitle));
        return;
    }
    closeEditor();
}

void frmScript::btntest_Click() { }

void frmScript::reject()
{
    closeEditor();
}

void frmScript::keyPressEvent(QKeyEvent *event)
{
    // btnClear is the dialog's cancel button: Esc anywhere in the dialog clicks it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        btnClear->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmScript::centreOnScreen()
{
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen *screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is not known before the window is shown: take the owner's as its measure.
    QSize outer = size();
    if (owner && owner->isVisible())
        outer += owner->frameGeometry().size() - owner->size();
    const QRect area = screen->geometry();
    move(area.x() + (area.width() - outer.width()) / 2,
        area.y() + (area.height() - outer.height()) / 2);
}

#include "tervalescripteditor.h"

#include "captions.h"
#include "codebox.h"
#include "commandbutton.h"
#include "fontmapper.h"
#include "frmscript.h"
#include "inputbox.h"
#include "msgbox.h"
#include "scriptskeleton.h"
#include "scripttable.h"
#include "syscolor.h"

#include <QLabel>
#include <QPushButton>

#include <memory>

namespace {

// Graphical, so its background colour is drawn; Enter presses it, as Space does.
QPushButton *makeGraphicalButton(const QString &caption, QWidget *parent)
{
    auto *button = new CommandButton(caption, parent);
    button->setGraphical(true);
    return button;
}

} // namespace

TervaleScriptEditor::TervaleScriptEditor(ScriptTable &table, QWidget *parent)
    : QWidget(parent)
    , EditScript(makeGraphicalButton(QStringLiteral("EDIT SCRIPT"), this))
    , m_table(table)
{
    setObjectName(QStringLiteral("TervaleScriptEditor"));
    setWindowTitle(QStringLiteral("Tervale Script Editor v.1.2"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(64, 64, 64));
    setPalette(p);
    // The client area; the button keeps its place and size when the window is resized.
    resize(369, 49);

    EditScript->setObjectName(QStringLiteral("EditScript"));
    EditScript->setGeometry(8, 8, 353, 33);
    EditScript->setFont(MapFont(QStringLiteral("MS Sans Serif"), 12, true));
    QPalette workspace = EditScript->palette();
    workspace.setColor(QPalette::Button, GetSysColor(COLOR_APPWORKSPACE));
    EditScript->setPalette(workspace);
    EditScript->setFocus();

    connect(EditScript, &QPushButton::clicked, this, &TervaleScriptEditor::EditScript_Click);
}

void TervaleScriptEditor::EditScript_Click()
{
    const QString answer = InputBox(QStringLiteral("Script Name"), QStringLiteral("Script Name"));

    std::optional<ScriptLookup> lookup = m_table.FindScript(answer);
    if (!lookup) {
        MsgBox(m_table.lastError(), vbExclamation, QString(ServerTitle));
        return;
    }

    // The name and the stored source, joined as a script record text begins.
    QString joined = answer + QChar(0);
    if (lookup->found)
        joined += lookup->source;
    const bool readAsCodePage = lookup->sourceReadAsCodePage;
    const ScriptSeen seen = lookup->seen;
    lookup.reset(); // the joined text holds the source now; a large one is not kept twice

    if (joined.size() < 3)
        return;
    const qsizetype p = joined.indexOf(QChar(0)) + 1;
    if (p < 1)
        return;

    // A fresh editor for every opening; nothing of an earlier one remains.
    const auto editor = std::make_unique<frmScript>(m_table, this);
    editor->rememberStored(seen);
    editor->lblName->setText(joined.left(p - 1));
    // What follows the NUL is the source: cut the name off in place instead of copying it.
    joined.remove(0, p);
    editor->txtCode->setText(joined);
    joined.clear(); // the box holds its own copy for as long as the editor is open
    // A text left by an editor of this script that ended while compiling, if the user wants it.
    editor->offerRecoveredText();
    if (readAsCodePage) {
        MsgBox(QStringLiteral("The stored source of \"%1\" is not UTF-8 text; it was read as "
                              "Windows-1252, one character per byte, so that nothing of it is "
                              "lost. Ok stores it back as UTF-8 text.")
                   .arg(editor->lblName->text()),
            vbExclamation, QString(ServerTitle));
    }

    // A script without source starts from its event's skeleton; a stored source stays as it is.
    if (editor->txtCode->isEmpty()) {
        if (const std::optional<QString> skeleton = ScriptSkeleton(editor->lblName->text()))
            editor->txtCode->setText(*skeleton);
    }

    editor->exec();
}

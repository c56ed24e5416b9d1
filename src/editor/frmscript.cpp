// One class, frmScript: the dialog and its handlers, one per control and event, with what TEST
// and Ok share.
#include "frmscript.h"

#include "captions.h"
#include "codebox.h"
#include "codepagecheck.h"
#include "commandbutton.h"
#include "compilewaitprompt.h"
#include "dialogframe.h"
#include "editcontrol.h"
#include "fontmapper.h"
#include "msgbox.h"
#include "recoveryfile.h"
#include "runcompiler.h"
#include "scripttable.h"
#include "storedtext.h"
#include "syscolor.h"
#include "windowsystem.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

// What tells TEST and Ok apart; everything else about the two commands is shared.
struct frmScript::Command
{
    QLatin1StringView runCaption;
    QLatin1StringView afterRunCaption;
    int windowStyle;
    CompileCommand compileCommand; // its words for the outcomes
    bool storesCompiled; // Ok stores and closes; TEST only says that it compiled
};

namespace {

const frmScript::Command OkCommand {
    QLatin1StringView("The Tervale Online Classic [Compiling Script]"),
    EditingCaption,
    SW_HIDE,
    CompileCommand::Ok,
    true,
};

const frmScript::Command TestCommand {
    QLatin1StringView("The Tervale Online [Compiling Script]"),
    QLatin1StringView("The Tervale Online [Editing Script]"),
    SW_SHOWNORMAL,
    CompileCommand::Test,
    false,
};

const QColor CompilingColor(192, 192, 192);
constexpr char16_t ParagraphSeparator = 0x2029; // the code box's document ends its lines so
const QColor EditedColor(255, 255, 255);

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

// Enter presses the focused one, and none is the default: Enter in the code box is a line break.
QPushButton *makeButton(QWidget *parent, const char *name, const char *caption, const QRect &place,
    bool graphical = false)
{
    auto *button = new CommandButton(QLatin1StringView(caption), parent);
    button->setObjectName(QLatin1StringView(name));
    button->setGeometry(place);
    button->setGraphical(graphical);
    return button;
}

// The safety net must not take the compile away: where no recovery file can be written, the
// user decides.
bool compileWithoutRecovery(const QString &failure)
{
    return MsgBox(QStringLiteral("The text could not be saved to a recovery file: %1. Compile "
                                 "without one? If the editor ended during the compile, the edit "
                                 "would be lost.")
                      .arg(failure),
               vbYesNo | vbExclamation, QString(ServerTitle))
        == vbYes;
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
    , btntest(makeButton(this, "btntest", "TEST", QRect(416, 0, 105, 33), true))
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

    // Graphical: its background colour is drawn.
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

    // A minimised editor comes back when its owner, the launcher, does.
    if (parentWidget())
        parentWidget()->window()->installEventFilter(this);

    centreOnScreen();
}

frmScript::~frmScript() = default;

void frmScript::closeEditor()
{
    if (m_recovery) {
        m_recovery->remove();
        m_recovery.reset();
    }
    done(QDialog::Rejected);
}

void frmScript::offerRecoveredText()
{
    // Newest first; each No drops that one, a Yes opens it and leaves any older ones for later.
    for (std::unique_ptr<RecoveryFile> &left :
        RecoveryFile::leftBehind(m_table.label(), lblName->text())) {
        const QString question
            = QStringLiteral("The editor of \"%1\" ended unexpectedly while compiling, on %2. "
                             "Open the text it was editing instead of the stored one?")
                  .arg(lblName->text(),
                      left->leftSavedAt().toString(QStringLiteral("yyyy-MM-dd 'at' HH:mm:ss")));
        if (MsgBox(question, vbYesNo, QString(ServerTitle)) != vbYes) {
            left->remove();
            continue;
        }
        txtCode->setText(left->leftText());
        // Kept until the text is safe again: the next command ends, or the editor closes.
        m_recovery = std::move(left);
        return;
    }
}

void frmScript::txtCode_KeyPress(int &KeyAscii)
{
    if (KeyAscii == 9) {
        txtCode->setSelText(QStringLiteral("   "));
        KeyAscii = 0;
    }
}

void frmScript::btnOk_Click()
{
    runCommand(OkCommand);
}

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
    // No source and no bytes: the script is deleted. Still stored when this fails: stay open,
    // so the user can try again or leave.
    if (!storeAsking({ lblName->text(), QByteArray("", 0), {} }, ScriptChange::Clear,
            QStringLiteral("Delete it anyway?")))
        return;
    closeEditor();
}

void frmScript::btntest_Click()
{
    runCommand(TestCommand);
}

void frmScript::runCommand(const Command &command)
{
    // The text once, staged once: the recovery file, "script.bas" and the stored source all
    // come from these bytes, which are the text exactly once every character has its byte.
    StagedSource staged;
    {
        const std::optional<QString> document = txtCode->documentText();
        const QString text = document ? *document : txtCode->text();
        staged = StageSource(text, document ? ParagraphSeparator : 0);
        if (refuseUnmappable(text, staged, document ? ParagraphSeparator : 0)) {
            txtCode->setFocus(Qt::OtherFocusReason);
            return;
        }
    }

    // The thread is about to block in the compiler run, painting nothing until it ends: what
    // the user is to see meanwhile must reach the screen now. refresh() paints and flushes the
    // box; the caption is flushed to the window system.
    txtCode->setBackColor(CompilingColor);
    txtCode->refresh();
    setWindowTitle(command.runCaption);
    FlushWindowSystem();

    // Kept on disk before the run, for as long as a hung compiler could hold the thread.
    if (!m_recovery)
        m_recovery = std::make_unique<RecoveryFile>(m_table.label(), lblName->text());
    QString failure;
    if (m_recovery->save(staged.bytes, &failure) || compileWithoutRecovery(failure)) {
        try {
            SetCompileWaitHandler(CompileWaitPrompt());
            RunCompiler(staged, command.windowStyle,
                [&](const CompileOutcome &outcome) { showOutcome(command, outcome, staged); });
        } catch (const CompilerRunError &error) {
            MsgBox(QString::fromUtf8(error.what()), vbExclamation, QString(ServerTitle));
        }
    }
    // The file goes, the lock stays: the next command saves without taking it again.
    if (m_recovery)
        m_recovery->clear();
    if (!isVisible())
        return; // stored and closed: the dialog is done with
    setWindowTitle(command.afterRunCaption);
    txtCode->setBackColor(EditedColor);
    // The next keystrokes go to the text (the error line still selected), not to the button.
    txtCode->setFocus(Qt::OtherFocusReason);
}

void frmScript::showOutcome(
    const Command &command, const CompileOutcome &outcome, const StagedSource &staged)
{
    QString text = OutcomeMessage(outcome, command.compileCommand);
    switch (outcome.value) {
    case CompileOutcome::Compiled:
        if (command.storesCompiled)
            storeCompiled(ansiAsUtf8(staged.bytes), outcome.compiledBytes);
        else
            MsgBox(text); // the application's title
        return;
    case CompileOutcome::NotStarted:
        if (!outcome.detail.isEmpty())
            text += QChar(u'\n') + outcome.detail; // what is missing, when the bridge knows
        break;
    case CompileOutcome::CompileError:
        // Selected first, so the line is marked while the message is read.
        if (outcome.editorLine)
            selectErrorLine(*outcome.editorLine);
        break;
    default:
        break;
    }
    MsgBox(text, outcome.value == CompileOutcome::NoOutput ? vbOKOnly : vbExclamation,
        QString(ServerTitle));
}

void frmScript::selectErrorLine(std::int32_t line)
{
    // A line before the first (the include file's last line among them) or past the last one
    // answers -1: nothing in the source to select.
    const std::intptr_t start
        = SendMessageA(txtCode, EM_LINEINDEX, static_cast<std::uintptr_t>(std::intptr_t(line)), 0);
    if (start < 0)
        return;
    const std::intptr_t length
        = SendMessageA(txtCode, EM_LINELENGTH, static_cast<std::uintptr_t>(start), 0);
    // Setting the start scrolls the line into view.
    txtCode->setSelStart(int(start));
    txtCode->setSelLength(int(length));
}

bool frmScript::refuseUnmappable(
    const QString &text, const StagedSource &staged, char16_t lineBreak)
{
    const std::optional<UnmappableCharacter> found = FirstUnmappable(text, staged, lineBreak);
    if (!found)
        return false;
    const QString character = QString::fromUcs4(&found->codePoint, 1);
    // A separator or other blank would show as nothing, or break the message's line.
    const bool visible = QChar::isPrint(found->codePoint) && !QChar::isSpace(found->codePoint);
    const QString shown = visible ? QStringLiteral(" (%1)").arg(character) : QString();
    selectErrorLine(found->line - 1);
    const QString code
        = QString::number(found->codePoint, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    MsgBox(QStringLiteral("Line %1 holds the character U+%2%3, which the compiler's code page "
                          "cannot hold. Nothing was compiled.")
               .arg(QString::number(found->line), code, shown),
        vbExclamation, QString(ServerTitle));
    return true;
}

void frmScript::storeCompiled(const QByteArray &sourceUtf8, const QByteArray &compiledBytes)
{
    // Closing now would lose what was typed: stay open, so the user can try again.
    if (!storeAsking({ lblName->text(), sourceUtf8, compiledBytes }, ScriptChange::Ok,
            QStringLiteral("Store your text over it?")))
        return;
    closeEditor();
}

void frmScript::rememberStored(const ScriptSeen &seen)
{
    m_seen = seen;
}

// Stores as the table's one store; when another program changed the record since it was read,
// asks whether to store all the same. False (nothing stored) on No or a failure, which is told.
bool frmScript::storeAsking(
    const ScriptRecord &record, ScriptChange change, const QString &question)
{
    StoreBy by { change, m_seen };
    StoreOutcome outcome = m_table.Store(record, by);
    if (outcome == StoreOutcome::ChangedMeanwhile) {
        const QString asked = QStringLiteral("The script \"%1\" was changed by another program "
                                             "since you opened it. ")
                                  .arg(record.name)
            + question;
        if (MsgBox(asked, vbYesNo, QString(ServerTitle)) != vbYes)
            return false;
        by.seen.reset(); // what is stored now goes to the history
        outcome = m_table.Store(record, by);
    }
    if (outcome == StoreOutcome::Failed) {
        MsgBox(m_table.lastError(), vbExclamation, QString(ServerTitle));
        return false;
    }
    return true;
}

void frmScript::reject()
{
    closeEditor();
}

void frmScript::showEvent(QShowEvent *event)
{
    AskForFixedDialogFrame(this);
    QDialog::showEvent(event);
}

bool frmScript::eventFilter(QObject *watched, QEvent *event)
{
    // The launcher is restored or activated while this modal editor is minimised: without it
    // the launcher would answer nothing and show no way back to the editor.
    const bool ownerBack
        = event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowStateChange;
    if (ownerBack && watched == parentWidget()->window() && isVisible() && isMinimized()
        && !parentWidget()->window()->isMinimized()) {
        showNormal();
        raise();
        activateWindow();
    }
    return QDialog::eventFilter(watched, event);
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

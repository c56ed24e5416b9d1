#pragma once

#include "scripttable.h"

#include <QByteArray>
#include <QDialog>

#include <cstdint>
#include <memory>
#include <optional>

class CodeBox;
struct CompileOutcome;
class QLabel;
class QPushButton;
class RecoveryFile;
struct StagedSource;

// The editor dialog: one script, its name in lblName and its source in txtCode. Made afresh
// for every opening; closeEditor() is the one way it closes (Cancel, Clear, Ok).
class frmScript : public QDialog
{
    Q_OBJECT

public:
    explicit frmScript(ScriptTable &table, QWidget *parent = nullptr);
    ~frmScript() override;

    CodeBox *const txtCode;
    QLabel *const Label1;
    QLabel *const lblName;
    QPushButton *const btnOk;
    QPushButton *const btnCancel;
    QPushButton *const btnClear;
    QPushButton *const btntest;

    // Ends the editor: the launcher's modal wait returns and it drops the dialog.
    void closeEditor();

    // Once lblName and txtCode are set: when an editor of this script ended unexpectedly while
    // compiling, asks whether to open the text it left instead, and does so on Yes.
    void offerRecoveredText();

    // What the launcher read of the record (or that there was none): Ok and Clear ask before
    // they store over another program's change made since.
    void rememberStored(const ScriptSeen &seen);

    void txtCode_KeyPress(int &KeyAscii);
    void btnOk_Click();
    void btnCancel_Click();
    void btnClear_Click();
    void btntest_Click();

    // Any close other than by a command (a window manager's close, for one): like Cancel.
    void reject() override;

    // The constants of one of the two compile commands, TEST and Ok.
    struct Command;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What TEST and Ok share: grey box, run caption, the compiler run, its outcome, editing look.
    void runCommand(const Command &command);
    void showOutcome(
        const Command &command, const CompileOutcome &outcome, const StagedSource &staged);
    void selectErrorLine(std::int32_t line);
    bool refuseUnmappable(const QString &text, const StagedSource &staged, char16_t lineBreak);
    void storeCompiled(const QByteArray &sourceUtf8, const QByteArray &compiledBytes);
    bool storeAsking(const ScriptRecord &record, ScriptChange change, const QString &question);
    void centreOnScreen();

    ScriptTable &m_table;
    // The recovery file this editor keeps: during a compile, and from a recovered text's
    // opening until its next command ends. Removed when the editor closes.
    std::unique_ptr<RecoveryFile> m_recovery;
    std::optional<ScriptSeen> m_seen;
};

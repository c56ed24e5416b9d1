#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>

#include <optional>

// The editor's multi-line text box. Its text is CR LF lines, as a Windows edit control holds
// it, and every position and length it gives or takes counts a CR LF as two characters.
//
// The text round-trips exactly: text() gives back what setText() was given, less any NUL (the
// box cannot hold one). Characters that the underlying document would turn into line breaks or
// otherwise not keep (a lone CR, a lone LF, U+2028, U+2029, U+FDD0, U+FDD1) are held as visible
// stand-ins, marked in their character format with the character they stand for, and given back
// as that character; a look-alike the user types is not marked and stays what it is. What the
// user puts in never holds U+2028 or U+2029: typed, composed or pasted, each is a line break.
class CodeBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CodeBox(QWidget *parent = nullptr);

    QString text() const;
    // The document's own text, each line break its separator U+2029, while the box holds no
    // stand-in (text() is then this text with a CR LF for each separator); none otherwise.
    std::optional<QString> documentText() const;
    // Whether text() is empty, without building the text.
    bool isEmpty() const { return document()->isEmpty(); }
    void setText(const QString &text);

    // Length of text(), and the selection in the same positions (counted from 0).
    int textLength() const;
    int selStart() const;
    void setSelStart(int start); // also empties the selection; clamped to the text
    int selLength() const;
    void setSelLength(int length); // from selStart(), caret at its end; clamped to the text
    QString selText() const;
    void setSelText(const QString &text); // replaces the selection, caret after the new text

    // The char index of the first character of `line` (from 0), or -1 when there is no such
    // line (any negative line included: unlike the Windows control, -1 does not mean the caret's
    // line, so that nothing is selected for an error reported before the first line of the box).
    int lineIndex(int line) const;
    // The length, without its line break, of the line that holds char index `charIndex`; 0 past
    // the end of the text and for a negative index (the editor never asks about the caret's
    // line, which the Windows control answers for -1).
    int lineLength(int charIndex) const;

    QColor backColor() const;
    void setBackColor(const QColor &color);
    QColor foreColor() const;
    void setForeColor(const QColor &color);

    // Paints the box now, not at the next turn of the event loop (which may be a long way off
    // while the thread waits for the compiler).
    void refresh();

signals:
    // A typed character, as its code. A handler may change it; 0 discards the character.
    void KeyPress(int &keyAscii);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    int toWindows(int documentPosition) const;
    int toDocument(int windowsPosition) const;
    QString textBetween(int from, int to) const; // document positions
    void insertText(QTextCursor &cursor, const QString &text);
    // Types one character, over the selection if there is one. A run of typing is one undo
    // step: a character typed where the last one ended, with no other edit, caret move, loss
    // of focus or pause in between, joins it.
    void typeCharacter(QChar c, quint64 timestamp);
    void keepCaretLineShaped();

    // False while the box certainly holds no stand-in, so text() can skip looking for them.
    bool m_mayHoldStandIns = false;
    bool m_typingRun = false; // the last edit was typed, and the next character may join it
    bool m_typing = false; // an edit of the run is being made
    int m_runEnd = 0; // the document position after the run
    quint64 m_lastTyped = 0; // the key's time stamp, in milliseconds
    QTextCursor m_shapedLine; // in the line whose glyphs are kept; follows it through edits
};

// One class, CodeBox: its text, its positions and its keys all turn on how the document holds
// line breaks and stand-ins, and read best side by side.
#include "codebox.h"

#include "standins.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace {

constexpr char16_t ParagraphSeparator = 0x2029; // the document's own block separator
constexpr QLatin1StringView CrLf("\r\n");
// A pause in typing this long, in milliseconds, starts a new undo step.
constexpr quint64 TypingPause = 1000;

// The toolkit's own line and paragraph separators: what the user puts in, by key, input method
// or paste, never holds one, since no Windows program would: each is a line break instead.
bool isSeparator(QChar c)
{
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Each separator made a LF, which the document takes as a line break as it takes CR LF.
QString withLineBreaks(QString text)
{
    std::replace_if(text.begin(), text.end(), isSeparator, QChar(u'\n'));
    return text;
}

// Enter with Shift or Ctrl, from either Enter key, starts a new line as a Windows edit control
// does; the toolkit would put a U+2028 for Shift and nothing for Ctrl. So does any other key
// the platform binds to a line separator.
bool breaksLine(const QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers others
        = event->modifiers() & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::KeypadModifier);
    return (enter && others == Qt::NoModifier) || event->matches(QKeySequence::InsertLineSeparator);
}

} // namespace

using namespace standins;

CodeBox::CodeBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(false);
    // The selection stays visible without the focus: a compiler error's line stays marked while
    // its message box is up.
    QPalette p = palette();
    p.setColor(
        QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText,
        p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);

    // Any edit or caret move that is not the run's own ends the run of typing.
    const auto endRun = [this] {
        if (!m_typing)
            m_typingRun = false;
    };
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, endRun);
    connect(document(), &QTextDocument::contentsChange, this, endRun);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeBox::keepCaretLineShaped);
    keepCaretLineShaped();
}

QString CodeBox::text() const
{
    return textBetween(0, document()->characterCount() - 1);
}

std::optional<QString> CodeBox::documentText() const
{
    if (m_mayHoldStandIns)
        return std::nullopt;
    return document()->toRawText();
}

void CodeBox::setText(const QString &text)
{
    if (isPlain(text)) {
        setPlainText(text);
        m_mayHoldStandIns = false;
        return;
    }
    std::vector<StandIn> standIns;
    setPlainText(encode(text, 0, standIns));
    m_mayHoldStandIns = !standIns.empty();
    if (standIns.empty())
        return;
    // Marking is part of setting the text, not an edit the user could undo.
    QTextDocument *doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    markStandIns(doc, standIns);
    doc->setUndoRedoEnabled(undo);
    doc->setModified(false);
}

int CodeBox::textLength() const
{
    const QTextDocument *doc = document();
    return doc->characterCount() - 1 + doc->blockCount() - 1;
}

int CodeBox::selStart() const
{
    return toWindows(textCursor().selectionStart());
}

void CodeBox::setSelStart(int start)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(toDocument(start));
    setTextCursor(cursor);
}

int CodeBox::selLength() const
{
    const QTextCursor cursor = textCursor();
    return toWindows(cursor.selectionEnd()) - toWindows(cursor.selectionStart());
}

void CodeBox::setSelLength(int length)
{
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const qint64 end = qint64(toWindows(start)) + std::max(length, 0);
    cursor.setPosition(start);
    cursor.setPosition(
        toDocument(int(std::min<qint64>(end, textLength()))), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

QString CodeBox::selText() const
{
    const QTextCursor cursor = textCursor();
    return textBetween(cursor.selectionStart(), cursor.selectionEnd());
}

void CodeBox::setSelText(const QString &text)
{
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    insertText(cursor, text);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

int CodeBox::lineIndex(int line) const
{
    if (line < 0 || line >= document()->blockCount())
        return -1;
    return document()->findBlockByNumber(line).position() + line;
}

int CodeBox::lineLength(int charIndex) const
{
    // The Windows control reads the index as unsigned: a negative one lies past the end.
    if (charIndex < 0 || charIndex > textLength())
        return 0;
    return document()->findBlock(toDocument(charIndex)).length() - 1;
}

QColor CodeBox::backColor() const
{
    return palette().color(QPalette::Base);
}

void CodeBox::setBackColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

QColor CodeBox::foreColor() const
{
    return palette().color(QPalette::Text);
}

void CodeBox::setForeColor(const QColor &color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

void CodeBox::refresh()
{
    repaint();
    viewport()->repaint();
}

void CodeBox::keyPressEvent(QKeyEvent *event)
{
    // Some platforms give no text for Enter with a modifier: it is typed as Enter all the same.
    const QString typed = breaksLine(event) ? QStringLiteral("\r") : event->text();
    if (typed.size() != 1 || isReadOnly()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const int original = typed[0].unicode();
    int keyAscii = original;
    emit KeyPress(keyAscii);
    if (keyAscii == 0) {
        event->accept();
        return;
    }
    const QChar c(char16_t(keyAscii & 0xFFFF));
    if (breaksLine(event) || isSeparator(c)) {
        // Made the plain Enter of the box, so that the break is a CR LF like any other.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
            event->isAutoRepeat(), event->count());
        QPlainTextEdit::keyPressEvent(&enter);
        event->setAccepted(enter.isAccepted());
        return;
    }
    // A printable character is typed over the selection like any text put in; everything else
    // (Backspace, shortcuts) is the box's own key handling.
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (c.isPrint() && !shortcut) {
        typeCharacter(c, event->timestamp());
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CodeBox::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    if (std::none_of(commit.begin(), commit.end(), isSeparator)) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent broken(event->preeditString(), event->attributes());
    broken.setCommitString(
        withLineBreaks(commit), event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&broken);
    event->setAccepted(broken.isAccepted());
}

void CodeBox::typeCharacter(QChar c, quint64 timestamp)
{
    QTextCursor cursor = textCursor();
    const bool joins = m_typingRun && !cursor.hasSelection() && cursor.position() == m_runEnd
        && timestamp >= m_lastTyped && timestamp - m_lastTyped < TypingPause;
    m_typing = true;
    if (joins)
        cursor.joinPreviousEditBlock();
    else
        cursor.beginEditBlock();
    cursor.removeSelectedText();
    insertText(cursor, QString(c));
    cursor.endEditBlock();
    setTextCursor(cursor);
    m_typing = false;
    m_typingRun = true;
    m_runEnd = cursor.position();
    m_lastTyped = timestamp;
}

void CodeBox::keepCaretLineShaped()
{
    // Every key measures the caret's line several times (to keep the caret in view, to repaint
    // where it was and where it is, to paint it), and a line's layout drops its glyphs after
    // each layout and paint unless told to keep them, so each measure shaped the whole line
    // again. The caret's line keeps them, as a one-line edit does: a key shapes it once.
    const QTextBlock caret = textCursor().block();
    if (!m_shapedLine.isNull() && m_shapedLine.block() != caret)
        m_shapedLine.block().layout()->setCacheEnabled(false);
    m_shapedLine = QTextCursor(caret);
    caret.layout()->setCacheEnabled(true);
}

void CodeBox::focusOutEvent(QFocusEvent *event)
{
    m_typingRun = false;
    QPlainTextEdit::focusOutEvent(event);
}

void CodeBox::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        setTabStopDistance(8 * fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    QPlainTextEdit::changeEvent(event);
}

void CodeBox::insertFromMimeData(const QMimeData *source)
{
    if (!source->hasText())
        return;
    // Pasted text comes from other programs, with their own line ends: every CR LF, CR, LF and
    // separator becomes a line break. Only the NUL, which the box cannot hold, is dropped.
    QString pasted = withLineBreaks(source->text());
    pasted.remove(QChar(0));
    // One undo step of its own, never merged with typing before it.
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.insertText(pasted, QTextCharFormat());
    cursor.endEditBlock();
    setTextCursor(cursor);
}

QMimeData *CodeBox::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    QString copied = selText();
#ifndef Q_OS_WIN
    copied.replace(CrLf, QLatin1StringView("\n"));
#endif
    data->setText(copied);
    return data;
}

int CodeBox::toWindows(int documentPosition) const
{
    return documentPosition + document()->findBlock(documentPosition).blockNumber();
}

int CodeBox::toDocument(int windowsPosition) const
{
    const QTextDocument *doc = document();
    const int w = std::clamp(windowsPosition, 0, textLength());
    // The last block whose first character lies at or before w. Its number is at most that of
    // the block holding document position w, and at least that of the block holding w less
    // that number, which leaves few blocks to bisect.
    const int lastPosition = doc->characterCount() - 1;
    int high = doc->findBlock(std::min(w, lastPosition)).blockNumber();
    int low = doc->findBlock(std::max(w - high, 0)).blockNumber();
    while (low < high) {
        const int mid = low + (high - low + 1) / 2;
        if (doc->findBlockByNumber(mid).position() + mid <= w)
            low = mid;
        else
            high = mid - 1;
    }
    const QTextBlock block = doc->findBlockByNumber(low);
    // A position between the CR and the LF of a line break falls back to the line's end.
    return block.position() + std::min(w - (block.position() + low), block.length() - 1);
}

QString CodeBox::textBetween(int from, int to) const
{
    const QTextDocument *doc = document();
    QString raw = from == 0 && to == doc->characterCount() - 1
        ? doc->toRawText()
        : doc->toRawText().mid(from, to - from);

    std::vector<StandIn> standIns;
    if (m_mayHoldStandIns) {
        // The formats that mark a stand-in, by their index in the document.
        const QList<QTextFormat> formats = doc->allFormats();
        std::vector<int> marked;
        for (qsizetype i = 0; i < formats.size(); ++i) {
            if (formats[i].objectType() == StandInObject)
                marked.push_back(int(i));
        }
        if (!marked.empty()) {
            for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() < to;
                 block = block.next()) {
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextFragment fragment = it.fragment();
                    if (std::find(marked.begin(), marked.end(), fragment.charFormatIndex())
                        == marked.end())
                        continue;
                    const auto original
                        = char16_t(fragment.charFormat().property(StandInProperty).toInt());
                    const int begin = std::max(fragment.position(), from);
                    const int end = std::min(fragment.position() + fragment.length(), to);
                    for (int p = begin; p < end; ++p) {
                        // Only the glyph itself stands for the original.
                        if (raw[p - from] == QChar(standInGlyph(original)))
                            standIns.push_back({ p - from, original });
                    }
                }
            }
        }
    }

    // The document's separators made CR LF; then each stand-in, which lies as far on as the
    // line breaks before it have grown the text, is given back as what it stands for.
    const int firstBlock = doc->findBlock(from).blockNumber();
    QString text;
    text.reserve(raw.size() + doc->findBlock(to).blockNumber() - firstBlock);
    qsizetype start = 0;
    for (qsizetype at; (at = raw.indexOf(QChar(ParagraphSeparator), start)) >= 0; start = at + 1)
        text.append(QStringView(raw).sliced(start, at - start)).append(CrLf);
    text.append(QStringView(raw).sliced(start));
    for (const StandIn &s : standIns)
        text[s.position + doc->findBlock(from + s.position).blockNumber() - firstBlock]
            = s.original;
    return text;
}

void CodeBox::insertText(QTextCursor &cursor, const QString &text)
{
    const int base = cursor.position();
    std::vector<StandIn> standIns;
    const QString encoded = encode(text, base, standIns);
    // Inserted plain, whatever the format beside it.
    const QTextCharFormat plain;
    qsizetype from = 0;
    for (const StandIn &s : standIns) {
        const qsizetype at = s.position - base;
        if (at > from)
            cursor.insertText(encoded.sliced(from, at - from), plain);
        cursor.insertText(QString(encoded[at]), standInFormat(s.original));
        from = at + 1;
    }
    if (from < encoded.size())
        cursor.insertText(encoded.sliced(from), plain);
    if (!standIns.empty())
        m_mayHoldStandIns = true;
}

/*
 * Drives a CodeBox through its text, selection, undo, clipboard and key input, and checks that it
 * gives back the text it was given, character for character, apart from NULs, which are dropped.
 * Positions count UTF-16 units with CR LF as two, and only that pair starts a new line. Lone
 * breaks and separators set with setText stay as they are, while separators typed, composed or
 * pasted, and lone breaks pasted, become CR LF. Qt Test runs each slot once per row of the slot
 * with the same name and "_data"; each run builds its own box, so the clipboard is the one thing
 * the tests share.
 */
#include "codebox.h"
#include "editcontrol.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

class TestCodeBox : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void nulsAreDropped_data();
    void nulsAreDropped();
    void typedLookAlikeStaysAsTyped();
    void linesShowAsTheTextHasThem();
    void undoKeepsStandIns();
    void editControlMessages_data();
    void editControlMessages();
    void selection_data();
    void selection();
    void pasteKeepsTabsAndBreaksLines();
    void enterWithModifiersBreaksLine_data();
    void enterWithModifiersBreaksLine();
    void separatorsPutInBecomeLineBreaks_data();
    void separatorsPutInBecomeLineBreaks();
};

namespace {

// Builds a string from UTF-16 code units, so that a row can hold a NUL, at which a plain char
// literal would end, and characters that could not be seen in the source. A character above U+FFFF
// would need its two surrogates.
QString u(std::initializer_list<char16_t> codes)
{
    QString s;
    for (char16_t c : codes)
        s += QChar(c);
    return s;
}

void typeText(QWidget *w, const QString &text)
{
    // One key press for each UTF-16 unit, delivered before sendEvent returns. The key is
    // Key_unknown, so the widget has only the event's text to go by, and since the event goes
    // straight to it, it needs neither focus nor to be shown.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

} // namespace

void TestCodeBox::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    // QString's comparison holds null and empty equal, so the row passes whichever of them the box
    // gives back.
    QTest::newRow("empty") << QString();
    QTest::newRow("one line") << "SUB Main(Player AS LONG)";
    QTest::newRow("CR LF lines") << "a\r\nbc\r\n\r\nd";
    QTest::newRow("ends with CR LF") << "a\r\n";
    QTest::newRow("only CR LF") << "\r\n\r\n";
    QTest::newRow("tab") << "\tx\t\r\n\t";
    QTest::newRow("lone CR") << "a\rb";
    QTest::newRow("lone LF") << "a\nb";
    QTest::newRow("LF CR") << "a\n\rb";
    // The first CR is alone and the second belongs to the pair, so a CR must be judged by the
    // character right after it.
    QTest::newRow("CR CR LF") << "a\r\r\nb";
    QTest::newRow("CR LF LF") << "a\r\n\nb";
    QTest::newRow("ends with lone CR") << "a\r";
    QTest::newRow("starts with lone LF") << "\na";
    QTest::newRow("many lone LF") << "1\n2\n3\n\n\n4\n";
    QTest::newRow("line separator") << u({ u'a', 0x2028, u'b' });
    // QTextDocument uses U+2029 itself to separate blocks, so one in the text must not come back
    // as a CR LF, nor the real CR LF as a separator.
    QTest::newRow("paragraph separator") << u({ u'a', 0x2029, u'b', u'\r', u'\n', 0x2029 });
    // QTextDocument marks a frame's start and end with these two noncharacters; in a script they
    // are plain text and must survive.
    QTest::newRow("frame markers") << u({ 0xFDD0, u'a', 0xFDD1 });
    // QTextDocument's toPlainText turns no-break spaces into ordinary ones, which would change the
    // script.
    QTest::newRow("no-break spaces") << u({ 0x00A0, u'a', 0x00A0, 0x00A0 });
    QTest::newRow("look-alike glyphs") << u({ 0x240D, 0x240A, 0x2424, 0x00B6, 0xFFFD });
    // The visible signs for CR and LF stand next to a real lone CR and LF. Text must tell a sign
    // that stands in for a break from one that the script itself holds.
    QTest::newRow("look-alikes beside stand-ins") << u({ 0x240D, u'\r', 0x240D, u'\n', 0x240A });
    QTest::newRow("object replacement, BOM, controls")
        << u({ 0xFFFC, 0xFEFF, 0x0001, 0x001B, 0x007F, u'x' });
    QTest::newRow("non-Latin") << "Ärger\r\nкод\r\n脚本";
    QTest::newRow("everything mixed")
        << u({ u'\t', u'\r', u'\n', u'\r', 0x2028, u'\n', u'\r', u'\n', 0x2029, 0x00A0, u'\r' });
}

void TestCodeBox::roundTrip()
{
    QFETCH(QString, text);
    CodeBox box;
    box.setText(text);
    QCOMPARE(box.text(), text);
    // The length is in the units of QString::size, a CR LF counting two, as the position tests
    // below also expect.
    QCOMPARE(box.textLength(), text.size());
    QCOMPARE(box.isEmpty(), text.isEmpty());
    // A second round trip through what the box gave keeps it too.
    box.setText(box.text());
    QCOMPARE(box.text(), text);
}

void TestCodeBox::nulsAreDropped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("inside a line") << u({ u'a', 0, u'b' }) << "ab";
    QTest::newRow("only NULs") << u({ 0, 0 }) << "";
    // With the NUL gone, CR and LF stand side by side and read as an ordinary line break.
    QTest::newRow("inside a CR LF") << u({ u'a', u'\r', 0, u'\n', u'b' }) << "a\r\nb";
    QTest::newRow("beside a lone LF") << u({ 0, u'\n', 0 }) << "\n";
}

void TestCodeBox::nulsAreDropped()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    CodeBox box;
    box.setText(text);
    QCOMPARE(box.text(), expected);
    QCOMPARE(box.isEmpty(), expected.isEmpty());
    // Put in through the selection, the same.
    box.setText(QString());
    box.setSelText(text);
    QCOMPARE(box.text(), expected);
}

void TestCodeBox::typedLookAlikeStaysAsTyped()
{
    CodeBox box;
    box.setText(QStringLiteral("a\rb\nc"));
    // Right after each stand-in, type its own glyph and a letter.
    box.setSelStart(2);
    typeText(&box, u({ 0x240D, u'x' }));
    // The CR was at 1, so the two characters typed at 2 moved the LF from 3 to 5, and 6 is the
    // place right after it.
    box.setSelStart(6);
    typeText(&box, u({ 0x240A, u'y' }));
    // Text from an input method goes the box's own way, which takes on the format beside it.
    box.setSelStart(6);
    QInputMethodEvent composed;
    composed.setCommitString(u({ 0x240A }));
    QApplication::sendEvent(&box, &composed);
    QCOMPARE(box.text(), u({ u'a', u'\r', 0x240D, u'x', u'b', u'\n', 0x240A, 0x240A, u'y', u'c' }));
}

void TestCodeBox::linesShowAsTheTextHasThem()
{
    // Only CR LF starts a new line of the box: a lone CR, LF or a separator stays inside, so
    // the box's lines are the lines an error report counts.
    CodeBox box;
    // Of the breaks in this text only the CR LF near its end makes a new block, hence two blocks:
    // "f" is the second, and everything before the pair is the first.
    box.setText(u({ u'a', u'\r', u'b', u'\n', u'c', 0x2028, u'd', 0x2029, u'e', 0xFDD0, u'\r',
        u'\n', u'f' }));
    QCOMPARE(box.document()->blockCount(), 2);
    const QTextBlock first = box.document()->firstBlock();
    box.document()->documentLayout()->blockBoundingRect(first); // lays the block out
    // QTextLayout starts a new line at a U+2028 it is given, so a count of 1 shows that the
    // separator does not reach the layout as such. Before the layout has run the count would be 0.
    QCOMPARE(first.layout()->lineCount(), 1);
}

void TestCodeBox::undoKeepsStandIns()
{
    CodeBox box;
    const QString text = QStringLiteral("a\rb\nc");
    box.setText(text);
    box.undo(); // the marking of stand-ins is no edit of the user's
    QCOMPARE(box.text(), text);
    // Deleting and undoing must bring back the lone CR and LF themselves, not the signs shown for
    // them.
    box.selectAll();
    QTest::keyClick(&box, Qt::Key_Delete);
    QCOMPARE(box.text(), QString());
    box.undo();
    QCOMPARE(box.text(), text);
}

// EM_LINEINDEX takes a line number, counted from 0, and gives the position of its first character;
// EM_LINELENGTH takes a character position and gives the length of the line around it, without its
// CR LF. The values must have the columns' exact types, hence the "u" on the last row's number.
void TestCodeBox::editControlMessages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("message");
    QTest::addColumn<int>("wParam");
    QTest::addColumn<int>("expected");

    const QString three = QStringLiteral("ab\r\ncde\r\nf"); // lines start at 0, 4, 9
    QTest::newRow("index of line 0") << three << EM_LINEINDEX << 0 << 0;
    QTest::newRow("index of line 1") << three << EM_LINEINDEX << 1 << 4;
    QTest::newRow("index of last line") << three << EM_LINEINDEX << 2 << 9;
    QTest::newRow("index past the last line") << three << EM_LINEINDEX << 3 << -1;
    QTest::newRow("index of line -1") << three << EM_LINEINDEX << -1 << -1;
    QTest::newRow("index of line -2") << three << EM_LINEINDEX << -2 << -1;
    QTest::newRow("index in an empty text") << QString() << EM_LINEINDEX << 0 << 0;
    QTest::newRow("index after a final CR LF") << "ab\r\n" << EM_LINEINDEX << 1 << 4;
    QTest::newRow("index counts lone breaks as characters")
        << "a\rb\nc\r\nd" << EM_LINEINDEX << 1 << 7;

    QTest::newRow("length at a line's start") << three << EM_LINELENGTH << 4 << 3;
    QTest::newRow("length inside a line") << three << EM_LINELENGTH << 6 << 3;
    // Positions 7 and 8 are the CR LF after "cde" and still belong to that line, so both give 3.
    QTest::newRow("length at the CR") << three << EM_LINELENGTH << 7 << 3;
    QTest::newRow("length at the LF") << three << EM_LINELENGTH << 8 << 3;
    QTest::newRow("length of the last line") << three << EM_LINELENGTH << 9 << 1;
    // The text has 10 characters. Position 10, just behind the last, counts as the last line; 11
    // is outside and gives 0.
    QTest::newRow("length at the text's end") << three << EM_LINELENGTH << 10 << 1;
    QTest::newRow("length past the end") << three << EM_LINELENGTH << 11 << 0;
    QTest::newRow("length of an empty last line") << "ab\r\n" << EM_LINELENGTH << 4 << 0;
    QTest::newRow("length for a negative index") << three << EM_LINELENGTH << -1 << 0;
    // Tab, "a", CR, "b" and LF make five characters before the CR LF; a tab counts as one, however
    // wide it looks.
    QTest::newRow("length with lone breaks and tabs") << "\ta\rb\n\r\nx" << EM_LINELENGTH << 1 << 5;
    QTest::newRow("other message") << three << 0xB0u << 0 << 0;
}

void TestCodeBox::editControlMessages()
{
    QFETCH(QString, text);
    QFETCH(uint, message);
    QFETCH(int, wParam);
    QFETCH(int, expected);
    CodeBox box;
    box.setText(text);
    // The parameter travels unsigned, so -1 arrives as the largest uintptr_t. The rows with
    // negative values check that it is not taken for a real line or position.
    QCOMPARE(SendMessageA(&box, message, std::uintptr_t(std::intptr_t(wParam)), 0),
        std::intptr_t(expected));
}

void TestCodeBox::selection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("gotStart");
    QTest::addColumn<int>("gotLength");
    QTest::addColumn<QString>("selected");

    const QString three = QStringLiteral("ab\r\ncde\r\nf");
    QTest::newRow("inside a line") << three << 5 << 2 << 5 << 2 << "de";
    QTest::newRow("a whole line") << three << 4 << 3 << 4 << 3 << "cde";
    QTest::newRow("across a CR LF") << three << 1 << 4 << 1 << 4 << "b\r\nc";
    QTest::newRow("to the end") << three << 9 << 1 << 9 << 1 << "f";
    // Out-of-range values are clamped, not refused: 9 plus 50 stops at the text's end, 10, which
    // leaves a length of 1. In the rows below a start of 99 becomes 10, a start of -3 becomes 0
    // and a length of -1 becomes 0.
    QTest::newRow("length past the end") << three << 9 << 50 << 9 << 1 << "f";
    QTest::newRow("start past the end") << three << 99 << 1 << 10 << 0 << "";
    QTest::newRow("negative start") << three << -3 << 2 << 0 << 2 << "ab";
    QTest::newRow("negative length") << three << 4 << -1 << 4 << 0 << "";
    QTest::newRow("nothing") << three << 2 << 0 << 2 << 0 << "";
    QTest::newRow("lone breaks") << "a\rb\nc\r\nd" << 1 << 4 << 1 << 4 << "\rb\nc";
    // The selected text must hold U+2029 itself, not the character shown in its place.
    QTest::newRow("stand-in for a separator")
        << u({ u'x', 0x2029, u'y', u'\r', u'\n', u'z' }) << 1 << 5 << 1 << 5
        << u({ 0x2029, u'y', u'\r', u'\n', u'z' });
}

void TestCodeBox::selection()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, gotStart);
    QFETCH(int, gotLength);
    QFETCH(QString, selected);
    CodeBox box;
    box.setText(text);
    box.setSelStart(start);
    // Set after the start, because the length is counted from it.
    box.setSelLength(length);
    QCOMPARE(box.selStart(), gotStart);
    QCOMPARE(box.selLength(), gotLength);
    QCOMPARE(box.selText(), selected);
    QCOMPARE(box.text(), text); // selecting changes nothing
}

void TestCodeBox::pasteKeepsTabsAndBreaksLines()
{
    // Pasted text keeps its tabs (only typed ones become spaces); other programs' line ends,
    // whichever they are, become lines of the box.
    CodeBox box;
    box.setText(QStringLiteral("ab"));
    box.setSelStart(1);
    QApplication::clipboard()->setText(u({ u'\t', u'1', u'\n', u'2', u'\r', u'3', 0, u'4' }));
    box.paste();
    QCOMPARE(box.text(), QStringLiteral("a\t1\r\n2\r\n34b"));
    // Eight characters are pasted; the NUL goes and each of the two lone breaks grows by one,
    // which makes nine, so the caret moves from 1 to 10.
    QCOMPARE(box.selStart(), 10);
}

void TestCodeBox::enterWithModifiersBreaksLine_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("keyText"); // what the platform gives with it

    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << "\r";
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << keypad << "\r";
    // Qt's own text editors put a U+2028 for Shift+Enter, which would leave the text in one block;
    // the box must start a real line instead.
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                 << "\r";
    QTest::newRow("Shift+keypad Enter")
        << int(Qt::Key_Enter) << (keypad | Qt::ShiftModifier) << "\r";
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier)
                                << "\r";
    QTest::newRow("Ctrl+Shift+Enter")
        << int(Qt::Key_Return) << (Qt::ControlModifier | Qt::ShiftModifier) << "\r";
    // With no text in the event, the box has to recognise Enter by its key code.
    QTest::newRow("Shift+Enter without text")
        << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << "";
}

void TestCodeBox::enterWithModifiersBreaksLine()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, keyText);
    CodeBox box;
    box.setText(QStringLiteral("ab"));
    box.setSelStart(1);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, keyText);
    QApplication::sendEvent(&box, &press);
    // A CR LF, as the Windows control puts: a line of its own, two characters in positions.
    QCOMPARE(box.text(), QStringLiteral("a\r\nb"));
    QCOMPARE(box.lineIndex(1), 3);
    QCOMPARE(box.selStart(), 3);
    // A single undo takes back the whole break, never leaving a lone CR or LF behind.
    box.undo();
    QCOMPARE(box.text(), QStringLiteral("ab"));
}

// setText keeps separators, as the round trip shows, since a stored script may hold them. Entered
// by key, input method or paste, they become CR LF.
void TestCodeBox::separatorsPutInBecomeLineBreaks_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QChar>("separator");
    for (const char *how : { "typed", "composed", "pasted" }) {
        QTest::addRow("%s line separator", how) << QString::fromLatin1(how) << QChar(0x2028);
        QTest::addRow("%s paragraph separator", how) << QString::fromLatin1(how) << QChar(0x2029);
    }
}

void TestCodeBox::separatorsPutInBecomeLineBreaks()
{
    QFETCH(QString, how);
    QFETCH(QChar, separator);
    CodeBox box;
    box.setText(QStringLiteral("ab"));
    box.setSelStart(1);
    // The "x" behind the separator shows that what follows the break lands on the new line, in
    // front of the "b".
    const QString put = QString(separator) + u'x';
    if (how == u"typed") {
        typeText(&box, put);
    } else if (how == u"composed") {
        QInputMethodEvent composed;
        composed.setCommitString(put);
        QApplication::sendEvent(&box, &composed);
    } else {
        QApplication::clipboard()->setText(put);
        box.paste();
    }
    QCOMPARE(box.text(), QStringLiteral("a\r\nxb"));
    // Two blocks prove a real line, not a separator that merely looks like a break.
    QCOMPARE(box.document()->blockCount(), 2);
}

// QTEST_MAIN creates a QApplication, which widgets and the clipboard need. The include after it
// brings in moc's code for the Q_OBJECT class, which is declared here and not in a header.
QTEST_MAIN(TestCodeBox)
#include "tst_codebox.moc"

#pragma once

#include <QString>
#include <QStringView>
#include <QTextCharFormat>

#include <vector>

class QTextDocument;

// The code box's stand-ins: characters its document would turn into line breaks or otherwise
// not keep (a lone CR, a lone LF, U+2028, U+2029, U+FDD0, U+FDD1) are held as a visible glyph,
// marked in its character format with the character it stands for.
namespace standins {

// A stand-in is marked by an object type of its own: the document drops the object type from a
// format that inserted text takes on from its neighbour, so text typed beside a stand-in is
// never taken for one. The original character rides in a property.
constexpr int StandInObject = QTextFormat::UserObject + 1;
constexpr int StandInProperty = QTextFormat::UserProperty + 1;

struct StandIn
{
    int position; // in the document
    char16_t original;
};

// What the box shows in place of a character it cannot hold as itself.
char16_t standInGlyph(char16_t original);
bool needsStandIn(char16_t c);
// The format that marks a stand-in for `original`.
QTextCharFormat standInFormat(char16_t original);

// Drops NULs, turns each CR LF into the document's one-character line break and every other
// character the document would not keep into its glyph, noting where. One character of the
// result is one document position; `base` is the position of the first.
QString encode(QStringView text, int base, std::vector<StandIn> &standIns);

// True when the text holds only what the document keeps as it is: no NUL, and every CR or LF
// part of a CR LF.
bool isPlain(QStringView text);

// Marks the stand-ins, adjacent ones of one kind in one go, in a single edit block so that the
// layout is brought up to date once.
void markStandIns(QTextDocument *document, const std::vector<StandIn> &standIns);

} // namespace standins

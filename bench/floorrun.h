#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The compiler floors' run: the work the compiler contract asks of one run, done with plain
// POSIX calls in the current directory. Names match in any case, so the directory is listed
// once before the compiler and once after (what this run writes and deletes meanwhile it
// notes itself); the stale log and output are removed; "script.bas" is the include file's
// lines (CR LF after each) and then the source in Windows-1252 with CR LF; "COMPILE.BAT" is
// written, read back and its command line resolved as the command interpreter does (the
// program by extension, arguments by their spelling on disk, the program's first bytes
// checked for a Windows executable); then spawn, wait, the log's first line and the output's
// bytes, and the batch file deleted. A text that holds a character the code page has no byte
// for is refused before anything is written.
namespace floorrun {

// Bytes in a buffer that is not zero-filled first.
struct Bytes
{
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view view() const { return { data.get(), size }; }
};

struct Outcome
{
    enum Value {
        CompilerMissing,
        IncludeMissing,
        Unmappable,
        NotStarted,
        NoLog,
        CompileError,
        NoOutput,
        Compiled
    };
    Value value = CompilerMissing;
    std::size_t includeLines = 0;
    std::string logLine; // the log's first line, as bytes
    Bytes output; // "SCRIPT.BIN"
};

// How the text separates its lines: CR LF pairs (a source text), or the one U+2029 between
// blocks that a QTextDocument's raw text holds.
enum class LineEnds { CrLf, ParagraphSeparator };

// `hidden`: the compiler's standard streams go to /dev/null (Ok); else it inherits them (TEST).
// `separators`: how many U+2029 the text holds (the document's block count less one).
// `keep`, when given, is handed the source's staged bytes before the compiler starts.
Outcome compile(std::u16string_view text, LineEnds ends, bool hidden, std::size_t separators = 0,
    const std::function<void(std::string_view source)> &keep = {});

// The Windows-1252 byte of a character ('?' when it has none; the five unassigned bytes
// stand for the C1 controls of the same value).
unsigned char ansiByte(char16_t c);
char16_t ansiChar(unsigned char byte);
// ansiByte for every UTF-16 unit, for loops over many characters.
const unsigned char *ansiTable();

} // namespace floorrun

// A stand-in for the game server's script compiler, for tests and for trying the editor out.
// Usage: norv INPUT LISTING OUTPUT LOG (normally SCRIPT.BAS SCRIPT.ASM SCRIPT.BIN SCRIPT.LOG).
// It checks the frame of a script (see README.md) and writes the log, a listing and the
// compiled bytes. File names match the working directory's entries without regard to case.

#include "asciiname.h"

#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The spelling on disk of `name`, or `name` itself when there is no such entry.
std::string onDisk(const std::string &name)
{
    // Starting from the given name means that a missing entry, or a directory that can't be
    // opened, gives the name back unchanged. Only entries of the working directory are compared,
    // so a name with a directory part matches nothing and also comes back as it was.
    std::string found = name;
    if (DIR *dir = opendir(".")) {
        while (const dirent *d = readdir(dir)) {
            // An exact match wins at once. A match that differs only in case is kept as a
            // candidate while the search goes on, since the exact spelling may still follow; of
            // several such candidates the last one read is used.
            if (d->d_name == name) {
                found = name;
                break;
            }
            if (asciiname::equalsIgnoringAsciiCase(d->d_name, name))
                found = d->d_name;
        }
        closedir(dir);
    }
    return found;
}

// Writing through onDisk replaces an existing "script.log" when asked for "SCRIPT.LOG", instead of
// putting a second file beside it on a case-sensitive file system.
bool writeFile(const std::string &name, const std::string &bytes)
{
    std::ofstream out(onDisk(name), std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing before the test matters: buffered bytes may reach the file only here, and a failure
    // then still shows in the stream's state.
    out.close();
    return bool(out);
}

// These values go as they are into the compiled bytes, and in hex into the listing.
enum Op : unsigned char {
    OpConst = 0x80,
    OpSub = 0x81,
    OpFunction = 0x82,
    OpStatement = 0x83,
    OpEnd = 0x84,
};

struct Line
{
    int number;
    std::string text; // trimmed
};

// The line number serves the listing alone; encode leaves it out, so moving a statement down by
// blank lines does not change the compiled bytes.
struct Instruction
{
    int line;
    Op op;
    std::string text;
};

struct Error
{
    int line;
    std::string message;
};

// Lines end with CR LF or a lone CR, as the editor counts them; a lone LF is a blank.
std::vector<Line> splitLines(const std::string &source)
{
    std::vector<Line> lines;
    std::string current;
    int number = 1;
    const auto finish = [&] {
        const std::size_t start = current.find_first_not_of(" \t\n");
        const std::size_t end = current.find_last_not_of(" \t\n");
        // Blank lines are stored too, with empty text, so that numbers stay in step with the
        // source: "A\r\n\r\nB" gives 1 "A", 2 "" and 3 "B".
        lines.push_back({ number++,
            start == std::string::npos ? std::string() : current.substr(start, end - start + 1) });
        current.clear();
    };
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\r') {
            finish();
            if (i + 1 < source.size() && source[i + 1] == '\n')
                ++i;
        } else {
            current += source[i];
        }
    }
    // A last line without an ending still counts, but a source that ends with CR LF gets no extra
    // empty line.
    if (!current.empty())
        finish();
    return lines;
}

// The first word, upper-cased, and what follows it.
std::string firstWord(const std::string &text, std::string *rest = nullptr)
{
    // An opening bracket ends the word as well and stays in the rest: "Sub(x)" gives "SUB" and
    // "(x)", "Function Foo(x)" gives "FUNCTION" and "Foo(x)".
    std::size_t end = 0;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '(')
        ++end;
    std::string word = text.substr(0, end);
    for (char &c : word)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    if (rest) {
        const std::size_t start = text.find_first_not_of(" \t", end);
        *rest = start == std::string::npos ? std::string() : text.substr(start);
    }
    return word;
}

bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9');
}

// Brackets balance and strings close.
std::optional<std::string> checkStatement(const std::string &text)
{
    // A doubled quote inside a string toggles twice and so leaves the string open, as it should
    // be. Brackets and apostrophes count only outside strings, and an apostrophe there starts a
    // comment that ends the scan. ")(" fails at its first character, although its counts are
    // equal.
    int depth = 0;
    bool inString = false;
    for (const char c : text) {
        if (c == '"')
            inString = !inString;
        else if (inString)
            continue;
        else if (c == '\'')
            break;
        else if (c == '(')
            ++depth;
        else if (c == ')' && --depth < 0)
            return "Unexpected )";
    }
    if (inString)
        return "Unterminated string";
    if (depth > 0)
        return "Missing )";
    return std::nullopt;
}

// "Name", "Name(...)", and for a FUNCTION optionally "AS Type" after it.
std::optional<std::string> checkHeader(const std::string &rest, bool function)
{
    if (rest.empty() || !isNameStart(rest[0]))
        return std::string("Expected a name after ") + (function ? "FUNCTION" : "SUB");
    std::size_t i = 0;
    while (i < rest.size() && isNameChar(rest[i]))
        ++i;
    std::string tail = rest.substr(i);
    const std::size_t start = tail.find_first_not_of(" \t");
    tail = start == std::string::npos ? std::string() : tail.substr(start);
    if (!tail.empty() && tail[0] == '(') {
        // The parameter list runs to the first closing bracket, and what stands inside it is not
        // checked.
        const std::size_t close = tail.find(')');
        if (close == std::string::npos)
            return "Missing )";
        tail = tail.substr(close + 1);
        const std::size_t next = tail.find_first_not_of(" \t");
        tail = next == std::string::npos ? std::string() : tail.substr(next);
    }
    if (tail.empty())
        return std::nullopt;
    std::string type;
    // firstWord upper-cases, so "as" works too. Only the first character of the type is checked;
    // "AS" with nothing after it, or after a SUB's name, ends in the error below.
    if (function && firstWord(tail, &type) == "AS" && !type.empty() && isNameStart(type[0]))
        return std::nullopt;
    return "Expected end of line";
}

// One pass that stops at the first error. By then `code` and `routines` may be partly filled, so
// they are meaningful only when nothing is returned.
std::optional<Error> compile(
    const std::vector<Line> &lines, std::vector<Instruction> &code, int &routines)
{
    enum class Frame { None, Sub, Function } frame = Frame::None;
    // Kept so that a routine left open is reported at its header, not at the end of the source.
    int frameLine = 0;
    for (const Line &line : lines) {
        const std::string &text = line.text;
        std::string rest;
        const std::string word = firstWord(text, &rest);
        if (text.empty() || text[0] == '\'' || word == "REM")
            continue;
        // Tested before the check for an open routine, so constants are accepted both inside and
        // outside of one.
        if (word == "CONST") {
            if (rest.empty() || !isNameStart(rest[0]) || rest.find('=') == std::string::npos)
                return Error { line.number, "Expected CONST name = value" };
            code.push_back({ line.number, OpConst, text });
            continue;
        }
        if (word == "SUB" || word == "FUNCTION") {
            if (frame != Frame::None)
                return Error { line.number, word + " inside a routine" };
            if (auto problem = checkHeader(rest, word == "FUNCTION"))
                return Error { line.number, *problem };
            frame = word == "SUB" ? Frame::Sub : Frame::Function;
            frameLine = line.number;
            ++routines;
            code.push_back({ line.number, word == "SUB" ? OpSub : OpFunction, text });
            continue;
        }
        // Any other END, such as a plain "END" or "END IF", falls through and is treated as an
        // ordinary statement, which needs an open routine.
        if (word == "END") {
            const std::string what = firstWord(rest);
            if (what == "SUB" || what == "FUNCTION") {
                const Frame closes = what == "SUB" ? Frame::Sub : Frame::Function;
                if (frame != closes)
                    return Error { line.number, "END " + what + " without " + what };
                frame = Frame::None;
                code.push_back({ line.number, OpEnd, text });
                continue;
            }
        }
        if (frame == Frame::None)
            return Error { line.number, "Statement outside of a SUB or FUNCTION" };
        if (!isNameStart(text[0]))
            return Error { line.number, "Syntax error" };
        if (auto problem = checkStatement(text))
            return Error { line.number, *problem };
        code.push_back({ line.number, OpStatement, text });
    }
    if (frame != Frame::None)
        return Error { frameLine,
            frame == Frame::Sub ? "SUB without END SUB" : "FUNCTION without END FUNCTION" };
    return std::nullopt;
}

// A header with a NUL and bytes above 0x7F, then each instruction as op, length, text, and a
// check byte: every byte depends on the source.
std::string encode(const std::vector<Instruction> &code)
{
    std::string bytes { 'N', 'R', 'V', '\0', '\x01', '\xFF' };
    for (const Instruction &instruction : code) {
        // The length takes two bytes, low byte first: 300 characters give 0x2C 0x01.
        bytes += char(instruction.op);
        bytes += char(instruction.text.size() & 0xFF);
        bytes += char((instruction.text.size() >> 8) & 0xFF);
        bytes += instruction.text;
    }
    // The sum covers the header too. With no instructions it is 502, or 0x1F6; its low byte 0xF6
    // XOR 0xA5 gives 0x53.
    unsigned check = 0;
    for (const char c : bytes)
        check += static_cast<unsigned char>(c);
    bytes += char((check & 0xFF) ^ 0xA5);
    return bytes;
}

std::string listing(const std::vector<Instruction> &code)
{
    std::ostringstream out;
    // Offsets must follow encode's layout: six header bytes, then three bytes before each text. A
    // first text of 10 characters sits at 000006 and the next instruction at 000013.
    std::size_t offset = 6;
    for (const Instruction &instruction : code) {
        char head[32];
        std::snprintf(head, sizeof head, "%06zX %5d  %02X  ", offset, instruction.line,
            unsigned(instruction.op));
        out << head << instruction.text << "\r\n";
        offset += 3 + instruction.text.size();
    }
    return out.str();
}

} // namespace

// Exit status 0 means compiled, 1 an error in the script, and 2 wrong usage or a file that could
// not be read or written.
int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s INPUT.BAS LISTING.ASM OUTPUT.BIN LOG.LOG\n", argv[0]);
        return 2;
    }
    const std::string input = argv[1], asmFile = argv[2], binFile = argv[3], logFile = argv[4];

    std::ifstream in(onDisk(input), std::ios::binary);
    if (!in) {
        writeFile(logFile, "Cannot read the input file " + input + "\r\n");
        return 2;
    }
    const std::string source { std::istreambuf_iterator<char>(in), {} };

    std::vector<Instruction> code;
    int routines = 0;
    const std::vector<Line> lines = splitLines(source);
    if (const std::optional<Error> error = compile(lines, code, routines)) {
        // Only the log is written here, so a listing and compiled bytes from an earlier run stay
        // as they were.
        writeFile(logFile, std::to_string(error->line) + ":" + error->message + "\r\n");
        return 1;
    }
    // The log comes last and only after both other files were written. Its first line is empty on
    // success, whereas a script error puts "LINE:MESSAGE" there. The line count includes blank
    // lines and comments.
    const bool ok = writeFile(asmFile, listing(code)) && writeFile(binFile, encode(code))
        && writeFile(logFile,
            "\r\n" + std::to_string(lines.size()) + " lines, " + std::to_string(routines)
                + " routines, " + std::to_string(code.size()) + " instructions\r\n");
    return ok ? 0 : 2;
}

// The compiler bridge's case: one hidden compiler run (also from a large process, and with a
// large include and source), against the same run in plain POSIX calls (floorrun.cpp).
#include "bench.h"
#include "fixture.h"
#include "floorrun.h"
#include "measure.h"

#include "runcompiler.h"

#include <QString>

#include <string>

namespace {

// The length is given because the text holds NUL bytes, at which a plain literal would end.
const std::string kCompiled { "NORV\0\1\2\3\x80\x9d\xff\0END\n", 16 };

// Script lines of 8-bit text, a few with a character above 127, as real ones have.
std::string accented(std::string text, std::size_t every)
{
    // Only lower-case letters are replaced, so line ends and the length stay as they were.
    for (std::size_t at = 40; at < text.size(); at += every)
        if (text[at] >= 'a' && text[at] <= 'z')
            text[at] = char(0xe9);
    return text;
}

// One per row, shared by both sides, so they compile the same text in the same directory.
struct CompilerRun
{
    QString source;
    std::u16string wide;
    std::string staged; // what both sides must write as "script.bas"
    bool toolChecked = false, floorChecked = false;

    explicit CompilerRun(Context &c)
    {
        const std::string include = accented(fixture::scriptText(int(c.size.second)), 4099);
        std::string bytes = accented(fixture::scriptText(int(c.size.value), 200000), 5003);
        // The last CR LF goes; both sides must add it back, as staged expects below.
        bytes.resize(bytes.size() - 2);
        fixture::installCompiler(c.dir, c.env.binDir + "/bench-norv", include);
        // The cast keeps bytes such as 0xe9 from turning negative where char is signed.
        for (const char b : bytes)
            wide.push_back(floorrun::ansiChar(static_cast<unsigned char>(b)));
        source = QString::fromUtf16(wide.data(), qsizetype(wide.size()));

        staged = include + bytes + "\r\n";
        c.note(std::to_string(staged.size()) + " bytes staged");
    }

    void checkStaged(bool &checked, const char *side) const
    {
        // Each side's file is compared once, after its clock has stopped; the path is relative to
        // the row's directory.
        if (checked)
            return;
        checked = true;
        if (fixture::readFile("script.bas") != staged)
            fixture::fail(std::string(side) + "'s script.bas is not the include and the source");
    }
};

} // namespace

double compileTool(Context &c)
{
    CompilerRun &run = c.state<CompilerRun>();
    // A value other than Compiled, so a callback that never runs counts as a failure.
    CompileOutcome::Value got = CompileOutcome::CompilerMissing;
    QByteArray bytes;
    // The state is built before the clock starts, so making the sources is not timed.
    const auto start = Clock::now();
    RunCompiler(run.source, SW_HIDE, [&](const CompileOutcome &o) {
        got = o.value;
        bytes = o.compiledBytes;
    });
    const double elapsed = nanosSince(start);
    if (got != CompileOutcome::Compiled || bytes.size() != qsizetype(kCompiled.size())
        || bytes != QByteArrayView(kCompiled.data(), qsizetype(kCompiled.size())))
        fixture::fail("the tool's run did not compile (outcome " + std::to_string(got) + ")");
    run.checkStaged(run.toolChecked, "the tool");
    return elapsed;
}

double compileFloor(Context &c)
{
    CompilerRun &run = c.state<CompilerRun>();
    const auto start = Clock::now();
    const floorrun::Outcome o = floorrun::compile(run.wide, floorrun::LineEnds::CrLf, true);
    // Taken before the checks, which would otherwise add to the floor's figure.
    const double elapsed = nanosSince(start);
    if (o.value != floorrun::Outcome::Compiled || o.output.view() != kCompiled)
        fixture::fail("the floor's run did not compile");
    run.checkStaged(run.floorChecked, "the floor");
    return elapsed;
}

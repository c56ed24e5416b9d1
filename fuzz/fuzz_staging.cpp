// Staging "script.bas" from an include file of any bytes: the lines are counted and ended by
// the rule (a CR LF or a lone CR ends a line, a lone LF belongs to its line, a last line without
// an end is a line), checked against a plain reading of the same rule.
#include "fileapi.h"
#include "staging.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <stdlib.h>
#include <unistd.h>

namespace {

std::string readAll(const char *name)
{
    std::ifstream in(name, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char folder[] = "/tmp/tervale-fuzz-staging-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string include(reinterpret_cast<const char *>(data), size);
    {
        std::ofstream out("norv.inc", std::ios::binary | std::ios::trunc);
        out << include;
    }
    const QByteArray source = "SUB Main(Player AS LONG)\r\nEND SUB";
    const std::int32_t count = stageScript(source, fileapi::Listing());

    std::string expected;
    std::int32_t lines = 0;
    std::string line;
    bool open = false;
    for (std::size_t i = 0; i < include.size(); ++i) {
        if (include[i] == '\r') {
            expected += line + "\r\n";
            ++lines;
            line.clear();
            open = false;
            if (i + 1 < include.size() && include[i + 1] == '\n')
                ++i;
        } else {
            line += include[i];
            open = true;
        }
    }
    if (open) {
        expected += line + "\r\n";
        ++lines;
    }
    expected += "SUB Main(Player AS LONG)\r\nEND SUB\r\n";
    if (count != lines || readAll("script.bas") != expected)
        std::abort();
    return 0;
}

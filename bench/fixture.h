#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

// Helpers that prepare the benchmarks' working directories and do the floors' work with
// plain POSIX calls.
namespace fixture {

[[noreturn]] void fail(const std::string &what);

void writeFile(const std::string &path, std::string_view bytes);
std::string readFile(const std::string &path);
void copyExecutable(const std::string &from, const std::string &to);
void makeDirectory(const std::string &path);

// The working directory of one case, with the benchmarks' compiler as "NORV.EXE" and
// `include` as "NORV.INC".
std::string prepareCompilerDirectory(const std::string &root, const std::string &name,
    const std::string &compiler, std::string_view include);

// `lines` lines of script-like ASCII text, each ended by CR LF.
std::string scriptText(int lines, int firstLine = 1);

// posix_spawn of `program` with `args` in the current directory, then waitpid.
std::chrono::steady_clock::duration spawnAndWait(
    const std::string &program, const std::vector<std::string> &args);

// One open, one write of all bytes over what the file held, the cut to their length, one close.
std::chrono::steady_clock::duration writeOnce(const std::string &path, std::string_view bytes);

// The compiler's arguments as the bridge passes them.
const std::vector<std::string> &compilerArguments();

} // namespace fixture

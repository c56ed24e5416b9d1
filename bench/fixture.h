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
void enter(const std::string &directory);
// Removes a directory and all below it; nothing when it is not there.
void removeTree(const std::string &path);

// Puts the bench's compiler into `dir` as "NORV.EXE" and `include` as "NORV.INC"; gives the
// path of "NORV.EXE".
std::string installCompiler(
    const std::string &dir, const std::string &compiler, std::string_view include);

// `lines` lines of script-like ASCII text, each ended by CR LF.
std::string scriptText(int lines, int firstLine = 1);

// posix_spawn of `program` with `args` in the current directory, then waitpid; in
// nanoseconds. `environment`: the child's, else this process's.
double spawnAndWait(const std::string &program, const std::vector<std::string> &args,
    char *const *environment = nullptr);

// One open, one write of all bytes over what the file held, the cut to their length, one close.
void writeOver(const std::string &path, std::string_view bytes);

} // namespace fixture

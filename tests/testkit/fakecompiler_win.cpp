// A compiler for the Windows tests: copied into a working directory as "NORV.EXE" (or another
// name), it does what the variable TERVALE_FAKE_COMPILER says, one action a line:
//
//   write FILE TEXT   writes TEXT to FILE (\r, \n, \\ and \xHH stand for their bytes)
//   copy FROM TO      copies a file's bytes
//   record FILE       writes its own file name, the working directory and its arguments, one a
//                     line
//   console FILE TEXT writes TEXT to its standard output, then reads the console's line where
//                     it went and writes to FILE "console", that line's text and whether the
//                     console's window is "shown", "hidden" (or there is "no window"), a line
//                     each; or "no console" when its output is not a console
//   sleep MS          waits
//   exit CODE         ends with that exit code (0 when none is given)
//
// FILE, FROM and TO are file names, or $1 ... $4 for the arguments the batch file gives.
// Plain Win32 and the C++ library: the tests run it through the real command interpreter.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring &text)
{
    const int n = WideCharToMultiByte(
        CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string unescape(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 'x' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

std::string fileName(const std::string &word, const std::vector<std::string> &args)
{
    if (word.size() == 2 && word[0] == '$' && word[1] >= '1' && word[1] <= '9') {
        const std::size_t n = std::size_t(word[1] - '0');
        return n < args.size() ? args[n] : std::string();
    }
    return word;
}

bool writeAll(const std::string &name, const std::string &bytes)
{
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file << bytes;
    return bool(file);
}

std::string readAll(const std::string &name)
{
    std::ifstream file(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    const char *actions = std::getenv("TERVALE_FAKE_COMPILER");
    std::istringstream lines(actions ? actions : "");
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string action;
        words >> action;
        if (action == "write" || action == "copy") {
            std::string target;
            words >> target;
            std::string rest;
            std::getline(words >> std::ws, rest);
            const std::string bytes
                = action == "write" ? unescape(rest) : readAll(fileName(target, args));
            writeAll(fileName(action == "write" ? target : rest, args), bytes);
        } else if (action == "record") {
            std::string target;
            words >> target;
            wchar_t module[MAX_PATH] {};
            GetModuleFileNameW(nullptr, module, MAX_PATH);
            std::wstring own(module);
            own = own.substr(own.find_last_of(L"\\/") + 1);
            wchar_t cwd[MAX_PATH] {};
            GetCurrentDirectoryW(MAX_PATH, cwd);
            std::string text = narrow(own) + "\n" + narrow(cwd) + "\n";
            for (std::size_t i = 1; i < args.size(); ++i)
                text += args[i] + "\n";
            writeAll(fileName(target, args), text);
        } else if (action == "console") {
            std::string target, text;
            words >> target;
            std::getline(words >> std::ws, text);
            const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
            CONSOLE_SCREEN_BUFFER_INFO before {};
            std::string report = "no console\n";
            if (GetConsoleScreenBufferInfo(out, &before)) {
                DWORD written = 0;
                WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr);
                std::wstring line(std::size_t(before.dwSize.X), L' ');
                DWORD read = 0;
                ReadConsoleOutputCharacterW(out, line.data(), DWORD(line.size()),
                    COORD { 0, before.dwCursorPosition.Y }, &read);
                line.resize(read);
                line.erase(line.find_last_not_of(L' ') + 1);
                const HWND window = GetConsoleWindow();
                report = "console\n" + narrow(line) + "\n"
                    + (!window                        ? "no window"
                            : IsWindowVisible(window) ? "shown"
                                                      : "hidden")
                    + "\n";
            }
            writeAll(fileName(target, args), report);
        } else if (action == "sleep") {
            int ms = 0;
            words >> ms;
            Sleep(DWORD(ms));
        } else if (action == "exit") {
            int code = 0;
            words >> code;
            return code;
        }
    }
    return 0;
}

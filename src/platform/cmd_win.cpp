#include "cmd.h"

#include "win32.h"

#include <algorithm>
#include <string>

// On Windows the batch file is run by the system's own command interpreter, as starting a batch
// file does there: cmd.exe finds the program, ignoring case, with its own extension order.
namespace cmd {
namespace {

// A plain file name: nothing that the interpreter's command line would take as more than
// a name (blanks, quotes, redirections, separators, variables).
bool isPlainName(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '.' || c == '_' || c == '-';
    });
}

// cmd.exe from the system folder by its full path: a cmd.exe in the working directory is
// never the one started.
std::wstring interpreterPath()
{
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return {};
    return std::wstring(folder, n) + L"\\cmd.exe";
}

} // namespace

std::uint32_t startBatchFile(std::string_view name, int showWindow, std::string *whyNot)
{
    if (whyNot != nullptr)
        whyNot->clear();
    if (!isPlainName(name))
        return 0;
    const std::wstring interpreter = interpreterPath();
    if (interpreter.empty())
        return 0;
    std::wstring commandLine = L"cmd.exe /c " + std::wstring(name.begin(), name.end());

    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = WORD(showWindow);
    PROCESS_INFORMATION process {};
    // A console of its own, which the show-window value hides or shows and activates, whether
    // or not the tool has one; none of the tool's handles are inherited.
    if (!CreateProcessW(interpreter.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
            CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process))
        return 0;
    // The id is what the caller waits by; WaitForProcess opens the process again.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return std::uint32_t(process.dwProcessId);
}

// Windows runs its programs itself: there is no Wine to prepare or end.
void prepareWindowsCompiler() { }
void prepareWindowsCompiler(const fileapi::Listing &) { }

CompilerPreparation windowsCompilerPreparation(int)
{
    return {};
}

std::string endWindowsCompilerPreparation(int)
{
    return {};
}

void endWindowsCompiler() { }

} // namespace cmd

#pragma once

#include <QString>

#include <functional>

namespace fileapi {
class Listing;
}

// How a run shows that it waits for what the compiler needs first (Wine's first preparation of
// a prefix takes seconds): called on the run's thread with a descriptor that becomes readable
// when the wait is over, and the milliseconds that the run waits for that at most. It may return
// at once, or when either is so; the run waits for the rest.
using CompilerPreparationHandler = std::function<void(int descriptor, int milliseconds)>;

// Held while the program compiles (the editor's whole run, a command's): where "NORV.EXE" in the
// working directory is a Windows program, Wine is made ready for it in the background at once,
// so that the compiles do not wait for that, and each run first waits until it is (telling
// `waitHandler`). What was started for it is ended when the session goes, and on SIGTERM, SIGINT
// and SIGHUP, which then end the program as they would have; a signal that the program handles
// itself (or ignores) is left to it, and its handler calls EndCompilerSession(). One at a time.
class CompilerSession
{
public:
    explicit CompilerSession(CompilerPreparationHandler waitHandler = {});
    ~CompilerSession();
    CompilerSession(const CompilerSession &) = delete;
    CompilerSession &operator=(const CompilerSession &) = delete;
};

// Ends what the session started that outlives a run: the wineserver of Wine's prefix, with
// every Wine program it serves (a compiler running through Wine, the prefix's preparation).
// Safe in a signal handler; again later, it ends only what was started since.
void EndCompilerSession();

// For RunCompiler, before it starts the compiler: within a session, what the compiler needs
// is prepared and waited for, up to the setting wine/preparationSeconds (5 minutes unless set);
// one that takes longer is ended, and the next run prepares it again. Empty when the compiler
// can run, else a line for the operator saying why it cannot.
QString PrepareCompilerRun();
// The same, for a run that has listed the working directory already.
QString PrepareCompilerRun(const fileapi::Listing &listing);

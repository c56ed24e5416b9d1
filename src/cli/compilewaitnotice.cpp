/*
 * Sets the compile wait handler for as long as the object lives; the handler keeps a reference to
 * the Reporter, which must therefore outlive it.
 */
#include "compilewaitnotice.h"

#include "compilelock.h"
#include "report.h"

CompileWaitNotice::CompileWaitNotice(Reporter &report)
{
    SetCompileWaitHandler([&report, told = false](const CompileWait &wait) mutable {
        if (told || wait.waited < std::chrono::seconds(1))
            return true;
        told = true;
        report.note(wait.holder
                ? QStringLiteral("waiting for process %1, which compiles in this folder")
                      .arg(wait.holder)
                : QStringLiteral("waiting for another compile in this folder"));
        return true;
    });
}

CompileWaitNotice::~CompileWaitNotice()
{
    // An empty handler drops that reference.
    SetCompileWaitHandler({});
}

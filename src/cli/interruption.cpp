#include "interruption.h"

#include "compilersession.h"
#include "module1.h"

#if defined(_WIN32)

Interruption::Interruption() = default;
Interruption::~Interruption() = default;
int Interruption::signal()
{
    return 0;
}
int Interruption::exitStatus()
{
    return 1;
}

#else

#include <csignal>

#include <signal.h>

namespace {

volatile std::sig_atomic_t received = 0;
struct sigaction previous[3];
constexpr int kSignals[3] = { SIGINT, SIGTERM, SIGHUP }; // SIGHUP: the terminal went

void onSignal(int sig)
{
    received = sig;
    // From a terminal the compiler has the signal too; sent to this process alone, it has not.
    if (const std::uint32_t compiler = ProcessWaitedFor())
        ::kill(pid_t(compiler), SIGKILL);
    // Wine's server, with every Wine program it serves: a preparation being waited for ends.
    EndCompilerSession();
}

} // namespace

Interruption::Interruption()
{
    struct sigaction action
    {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a blocking read or wait returns and looks again
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &action, &previous[i]);
    // A compile job inherits the mask of the thread that started it, which blocks both.
    sigset_t both;
    sigemptyset(&both);
    for (const int sig : kSignals)
        sigaddset(&both, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &both, nullptr);
}

Interruption::~Interruption()
{
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
}

int Interruption::signal()
{
    return received;
}

int Interruption::exitStatus()
{
    return 128 + received;
}

#endif

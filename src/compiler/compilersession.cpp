#include "compilersession.h"

#include "cmd.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSettings>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <utility>

#if !defined(_WIN32)
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

// A preparation that ends this soon is waited for without a word: the prefix was ready, and
// only Wine's services were being started (about a second); making a prefix takes several.
constexpr int kQuietWaitMilliseconds = 1500;

// How long a preparation may take before the run gives up on it: making a prefix on a slow or
// busy machine takes minutes, but a wineboot that hangs would hold the run (and its busy box)
// for ever.
constexpr int kDefaultPreparationSeconds = 300;

int preparationSecondsSetting()
{
    const QString program = QCoreApplication::applicationName();
    const QSettings settings(program, program);
    bool ok = false;
    const int seconds = settings.value(QStringLiteral("wine/preparationSeconds")).toInt(&ok);
    return ok && seconds > 0 ? seconds : kDefaultPreparationSeconds;
}

std::atomic<bool> sessionHeld { false };
CompilerPreparationHandler sessionWaitHandler;

#if !defined(_WIN32)
constexpr std::array<int, 3> kEndingSignals { SIGTERM, SIGINT, SIGHUP };
std::array<struct sigaction, kEndingSignals.size()> previousActions {};

// The handler only passes the signal on through a pipe: the session's own thread ends what was
// started and then the program. Ending Wine means starting "wineserver -k" and waiting for it,
// which in a handler is sound only while every layer under those calls is safe there (the
// sanitizers' runtime wraps them in its own code); a thread of ours has no such limit.
int signalPipe[2] = { -1, -1 };
std::thread signalThread;

extern "C" void endOnSignal(int sig)
{
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = savedErrno;
}

// Until the session's end (a 0): on a signal, the end that the signal would have had, once
// what the session started has ended.
void endOnSignals()
{
    unsigned char sig = 0;
    while (::read(signalPipe[0], &sig, 1) < 0 && errno == EINTR) { }
    if (sig == 0)
        return;
    EndCompilerSession();
    ::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
}

void handleEndingSignals()
{
    if (::pipe2(signalPipe, O_CLOEXEC) != 0)
        return; // as without a session: the signals end the program at once
    ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK); // a handler never waits
    signalThread = std::thread(endOnSignals);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        struct sigaction action
        {
        };
        ::sigaction(kEndingSignals[i], nullptr, &previousActions[i]);
        if (previousActions[i].sa_handler != SIG_DFL
            || (previousActions[i].sa_flags & SA_SIGINFO) != 0)
            continue; // the program's own, or ignored (nohup): not ours to change
        action.sa_handler = endOnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(kEndingSignals[i], &action, nullptr);
    }
}

void restoreEndingSignals()
{
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
        struct sigaction current
        {
        };
        ::sigaction(kEndingSignals[i], nullptr, &current);
        if (current.sa_handler == endOnSignal)
            ::sigaction(kEndingSignals[i], &previousActions[i], nullptr);
    }
    if (!signalThread.joinable())
        return;
    const unsigned char end = 0;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &end, 1);
    signalThread.join();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}
#else
// Windows ends no compiler's helper: nothing is left running for a signal to end.
void handleEndingSignals() { }
void restoreEndingSignals() { }
#endif

} // namespace

CompilerSession::CompilerSession(CompilerPreparationHandler waitHandler)
{
    sessionWaitHandler = std::move(waitHandler);
    sessionHeld = true;
    handleEndingSignals();
    cmd::prepareWindowsCompiler();
}

CompilerSession::~CompilerSession()
{
    EndCompilerSession();
    restoreEndingSignals();
    sessionHeld = false;
    sessionWaitHandler = {};
}

void EndCompilerSession()
{
    cmd::endWindowsCompiler();
}

QString PrepareCompilerRun()
{
    if (!sessionHeld)
        return {};
    // "NORV.EXE" may have become a Windows program since the session began.
    cmd::prepareWindowsCompiler();
    cmd::CompilerPreparation preparation = cmd::windowsCompilerPreparation(kQuietWaitMilliseconds);
    if (preparation.descriptor >= 0) {
        // Counted from the run's start: a preparation that began with the session has had longer.
        const int seconds = preparationSecondsSetting();
        const QDeadlineTimer deadline(
            std::max<qint64>(0, qint64(seconds) * 1000 - kQuietWaitMilliseconds));
        if (sessionWaitHandler)
            sessionWaitHandler(preparation.descriptor, int(deadline.remainingTime()));
        preparation = cmd::windowsCompilerPreparation(int(deadline.remainingTime()));
        if (preparation.descriptor >= 0)
            return QString::fromStdString(cmd::endWindowsCompilerPreparation(seconds));
    }
    return QString::fromStdString(preparation.failure);
}

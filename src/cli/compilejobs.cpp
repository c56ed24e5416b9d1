#include "compilejobs.h"

#include "commands.h"
#include "compilejobframes.h"
#include "compilersession.h"
#include "fileapi.h"
#include "interruption.h"
#include "report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <cerrno>

#include <sched.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

// The working directory's compiler files in a job's scratch folder, in their spelling there: a
// hard link to the file (a link of the working directory's resolved), else a copy. A file that
// is not there is left out, so the job reports it missing as a run in the working directory
// would.
bool placeCompilerFiles(const std::filesystem::path &scratch, QString *error)
{
    namespace fs = std::filesystem;
    for (const char *name : { "NORV.EXE", "NORV.INC" }) {
        std::optional<std::string> found;
        try {
            found = fileapi::findFile(name);
        } catch (const fileapi::FileError &e) {
            *error = QString::fromUtf8(e.what());
            return false;
        }
        if (!found)
            continue;
        std::error_code ec;
        const fs::path from = fs::canonical(fs::current_path() / *found, ec);
        const fs::path to = scratch / *found;
        if (!ec)
            fs::create_hard_link(from, to, ec);
        if (ec)
            fs::copy_file(from, to, ec);
        if (ec) {
            *error = QStringLiteral("cannot place \"%1\" in a job's folder %2: %3")
                         .arg(QString::fromStdString(*found), QString::fromStdString(to.string()),
                             QString::fromLocal8Bit(ec.message().c_str()));
            return false;
        }
    }
    return true;
}

// The jobs' folders of runs that were killed (their process is gone), which nothing else removes.
void removeLeftScratch()
{
#if !defined(_WIN32)
    const QDir temp = QDir::temp();
    const QStringList left
        = temp.entryList({ QStringLiteral("tervale-jobs-*-*") }, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : left) {
        bool number = false;
        const qint64 pid = name.section(QLatin1Char('-'), 2, 2).toLongLong(&number);
        if (number && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH
            && QFileInfo(temp.filePath(name)).ownerId() == ::getuid())
            QDir(temp.filePath(name)).removeRecursively();
    }
#endif
}

// The compile jobs: one thread for each, which feeds its process one source at a time from
// the shared queue, so that a slow script holds up only its own job.
class JobPool
{
public:
    JobPool(int jobs, QString *error)
    {
        removeLeftScratch();
        m_scratch.setAutoRemove(true);
        if (!m_scratch.isValid()) {
            *error = QStringLiteral("cannot make the jobs' folder under %1: %2")
                         .arg(QDir::tempPath(), m_scratch.errorString());
            return;
        }
        for (int i = 0; i < jobs; ++i) {
            const QString dir = m_scratch.filePath(QString::number(i + 1));
            if (!QDir().mkdir(dir)
                || !placeCompilerFiles(std::filesystem::path(dir.toStdString()), error)) {
                if (error->isEmpty())
                    *error = QStringLiteral("cannot make the job's folder %1").arg(dir);
                return;
            }
        }
#if !defined(_WIN32)
        // The jobs' threads take no SIGINT or SIGTERM: those reach the command's own thread.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGINT);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGHUP);
        sigset_t before;
        ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
#endif
        m_pids = std::vector<std::atomic<qint64>>(std::size_t(jobs));
        for (int i = 0; i < jobs; ++i)
            m_threads.emplace_back([this, i] { serve(i); });
#if !defined(_WIN32)
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
        m_ready = true;
    }

    ~JobPool()
    {
        stop(false);
    }

    bool ready() const
    {
        return m_ready;
    }

    void submit(qsizetype index, const QString &source)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back({ index, source });
        }
        m_work.notify_one();
    }

    // The compile of `index`; none when the run was interrupted meanwhile.
    std::optional<ScriptCompile> wait(qsizetype index)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (Interruption::signal())
                return std::nullopt;
            if (const auto found = m_done.find(index); found != m_done.end()) {
                ScriptCompile compile = std::move(found->second);
                m_done.erase(found);
                return compile;
            }
            m_finished.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    // Ends the jobs and removes their folders: each job once its compile is done, or, when
    // the run is given up (`abandon`) or interrupted, at once, its compiler ended (on Windows,
    // once its compile is done).
    void stop([[maybe_unused]] bool abandon)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_queue.clear();
        }
        m_work.notify_all();
#if !defined(_WIN32)
        if (abandon || Interruption::signal()) {
            for (const std::atomic<qint64> &pid : m_pids) {
                if (pid > 0)
                    ::kill(pid_t(pid), SIGTERM);
            }
        }
#endif
        for (std::thread &thread : m_threads)
            thread.join();
        m_threads.clear();
        m_scratch.remove();
    }

private:
    struct Job
    {
        qsizetype index;
        QString source;
    };

    void serve(int slot)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setWorkingDirectory(m_scratch.filePath(QString::number(slot + 1)));
        process.start(
            QCoreApplication::applicationFilePath(), { QString::fromLatin1(CompileJobArgument) });
        const bool started = process.waitForStarted(-1);
        m_pids[std::size_t(slot)] = started ? process.processId() : 0;
        // Two sources in flight: the job reads the next one as soon as it has answered, instead
        // of waiting for this thread to take its answer and send another.
        std::deque<qsizetype> sent;
        for (;;) {
            std::vector<Job> taken;
            {
                std::unique_lock lock(m_mutex);
                if (sent.empty())
                    m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                while (sent.size() + taken.size() < 2 && !m_queue.empty()) {
                    taken.push_back(std::move(m_queue.front()));
                    m_queue.pop_front();
                }
            }
            if (sent.empty() && taken.empty())
                break;
            for (const Job &job : taken) {
                if (started)
                    process.write(jobframes::frame(job.source));
                sent.push_back(job.index);
            }
            // Into the pipe now: an answer already read would otherwise keep them back.
            while (started && process.bytesToWrite() > 0 && process.waitForBytesWritten(-1)) { }
            ScriptCompile compile = started ? answer(process) : lost(process);
            {
                const std::lock_guard lock(m_mutex);
                m_done.emplace(sent.front(), std::move(compile));
            }
            sent.pop_front();
            m_finished.notify_all();
        }
        process.closeWriteChannel();
        if (!process.waitForFinished(-1))
            process.kill();
        m_pids[std::size_t(slot)] = 0;
    }

    static ScriptCompile lost(const QProcess &process)
    {
        ScriptCompile compile;
        compile.result = ScriptCompile::Stopped;
        compile.problem.message = process.error() == QProcess::FailedToStart
            ? QStringLiteral("cannot start a compile job: %1").arg(process.errorString())
            : QStringLiteral("a compile job ended unexpectedly");
        return compile;
    }

    // The next answer of the job, its sources written meanwhile.
    static ScriptCompile answer(QProcess &process)
    {
        while (process.bytesAvailable() < 4) {
            if (!process.waitForReadyRead(-1))
                return lost(process);
        }
        unsigned char head[4];
        process.peek(reinterpret_cast<char *>(head), 4);
        const qint64 size = 4 + qint64(jobframes::length(head));
        while (process.bytesAvailable() < size) {
            if (!process.waitForReadyRead(-1))
                return lost(process);
        }
        ScriptCompile compile;
        if (!jobframes::compile(process.read(size).sliced(4), compile))
            return lost(process);
        return compile;
    }

    // Named after this process, so that a later run can tell a killed run's folders.
    QTemporaryDir m_scratch { QDir::temp().filePath(
        QStringLiteral("tervale-jobs-%1-XXXXXX").arg(QCoreApplication::applicationPid())) };
    std::vector<std::atomic<qint64>> m_pids;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_finished;
    std::deque<Job> m_queue;
    std::map<qsizetype, ScriptCompile> m_done;
    bool m_stopping = false;
    bool m_ready = false;
};

ScriptCompile stoppedBy(const QString &message)
{
    ScriptCompile compile;
    compile.result = ScriptCompile::Stopped;
    compile.problem.message = message;
    return compile;
}

} // namespace

int DefaultJobCount()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    return std::max(1, QThread::idealThreadCount());
}

CompileEnd CompileInOrder(qsizetype count, int jobs, const CompileSteps &steps, Reporter &report)
{
    const Interruption interruption;
    if (jobs <= 0)
        jobs = DefaultJobCount();
    const auto finish = [&](qsizetype index, const ScriptCompile *compile) {
        return Interruption::signal()      ? CompileEnd::Interrupted
            : steps.finish(index, compile) ? CompileEnd::Done
                                           : CompileEnd::Stopped;
    };
    if (jobs <= 1) {
        // As the editor's Ok: in the working directory, one after another. The next script is
        // prepared while the compiler runs (a record read, a file), not after it.
        std::optional<CompileSteps::Prepared> next;
        for (qsizetype i = 0; i < count; ++i) {
            if (Interruption::signal())
                return CompileEnd::Interrupted;
            const CompileSteps::Prepared prepared = next ? std::move(*next) : steps.prepare(i);
            next.reset();
            const auto prepareNext = [&] {
                if (!prepared.last && i + 1 < count)
                    next = steps.prepare(i + 1);
            };
            report.progress(i, steps.name(i));
            std::optional<ScriptCompile> compile;
            if (prepared.source)
                compile = CompileScript(*prepared.source, prepareNext);
            const CompileEnd end = finish(i, compile ? &*compile : nullptr);
            if (end != CompileEnd::Done)
                return end;
            if (prepared.last)
                break;
        }
        return Interruption::signal() ? CompileEnd::Interrupted : CompileEnd::Done;
    }

    // A Windows compiler's Wine is made ready once, before the jobs start: the command's compiler
    // session began it, and it is waited for here, so that every job runs through its one
    // prepared prefix and wineserver.
    QString error = PrepareCompilerRun();
    std::optional<JobPool> pool;
    if (error.isEmpty())
        pool.emplace(int(std::clamp<qsizetype>(count, 1, jobs)), &error);
    else
        error = NotStartedMessage(error);
    const auto ready = [&pool] { return pool && pool->ready(); };
    std::vector<char> compiled; // of each prepared script: whether it went to a job
    qsizetype prepared = 0;
    bool lastPrepared = false;
    // Enough ahead that no job waits for the next source while one script is slow.
    const qsizetype ahead = qsizetype(jobs) * 4;
    const auto ended = [&pool](CompileEnd end) {
        if (pool)
            pool->stop(end != CompileEnd::Done);
        return end;
    };
    for (qsizetype i = 0; i < count; ++i) {
        while (!lastPrepared && prepared < count && prepared < i + ahead) {
            const CompileSteps::Prepared next = steps.prepare(prepared);
            compiled.push_back(next.source.has_value());
            if (next.source && ready())
                pool->submit(prepared, *next.source);
            lastPrepared = next.last;
            ++prepared;
        }
        if (i >= prepared)
            break;
        report.progress(i, steps.name(i));
        std::optional<ScriptCompile> compile;
        if (compiled[std::size_t(i)])
            compile = ready() ? pool->wait(i) : stoppedBy(error);
        if (compiled[std::size_t(i)] && !compile)
            return ended(CompileEnd::Interrupted);
        const CompileEnd end = finish(i, compile ? &*compile : nullptr);
        if (end != CompileEnd::Done)
            return ended(end);
    }
    return ended(Interruption::signal() ? CompileEnd::Interrupted : CompileEnd::Done);
}

#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

// Bounds the wait for a server that does not answer at all: a frozen server process still has
// its kernel acknowledge every packet, so neither TCP keepalives nor the server's own
// statement time-out ever end the wait. While armed, a watcher thread waits out the bound
// and then shuts the connection's socket down, which ends the blocked call with an error.
class AnswerWatch
{
public:
    AnswerWatch() = default;
    ~AnswerWatch();
    AnswerWatch(const AnswerWatch &) = delete;
    AnswerWatch &operator=(const AnswerWatch &) = delete;

    // Watches `socket` (a connected socket descriptor) for `ms` milliseconds.
    void arm(int socket, int ms);
    // Ends the watch; true when the bound had passed and the socket was shut down.
    bool disarm();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
    bool m_armed = false;
    bool m_fired = false;
    bool m_stopping = false;
    int m_socket = -1;
    std::chrono::steady_clock::time_point m_deadline;
};

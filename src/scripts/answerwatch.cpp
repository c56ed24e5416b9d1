/*
 * One thread, started by the first arm(), serves every later watch of its object. arm() hands it a
 * socket and a deadline under m_mutex and wakes it; run() sleeps until then, and disarm() reads
 * back whether the bound struck.
 */
#include "answerwatch.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

AnswerWatch::~AnswerWatch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void AnswerWatch::arm(int socket, int ms)
{
    {
        std::lock_guard lock(m_mutex);
        m_socket = socket;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        m_armed = true;
        m_fired = false;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_changed.notify_all();
}

bool AnswerWatch::disarm()
{
    std::lock_guard lock(m_mutex);
    // No wake-up is needed: the thread sleeps on to the old deadline, finds nothing armed and
    // waits again.
    m_armed = false;
    return m_fired;
}

void AnswerWatch::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_armed) {
            m_changed.wait(lock);
            continue;
        }
        // The shutdown happens under the mutex, so none can follow once disarm() has returned.
        if (m_changed.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed
            && std::chrono::steady_clock::now() >= m_deadline) {
#if defined(_WIN32)
            ::shutdown(SOCKET(m_socket), SD_BOTH);
#else
            ::shutdown(m_socket, SHUT_RDWR);
#endif
            m_fired = true;
            m_armed = false;
        }
    }
}

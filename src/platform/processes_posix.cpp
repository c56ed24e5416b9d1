/*
 * Probes the id with signal 0, which checks without delivering anything.
 */
#include "processes.h"

#include <cerrno>
#include <csignal>

namespace processes {

bool isRunning(std::int64_t processId)
{
    return processId > 0 && (::kill(pid_t(processId), 0) == 0 || errno == EPERM);
}

} // namespace processes

#pragma once

// While it lives, SIGINT, SIGTERM and SIGHUP do not end the process at once: the compiler that runs
// is ended (its run then ends as any run does, "COMPILE.BAT" removed), and the command stops at its
// next step, prints what it has done so far and ends with 128 + the signal. What is being
// stored is stored whole or not at all. Where there are no such signals (Windows), nothing.
class Interruption
{
public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption &) = delete;
    Interruption &operator=(const Interruption &) = delete;

    // The signal that came, or 0.
    static int signal();
    // The exit status for it: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
    static int exitStatus();
};

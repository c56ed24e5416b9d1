#pragma once

#include "bench.h"

#include <sys/types.h>

#include <cstdio>

// Both sides of a row, run in a child of the bench that holds 1 GiB of memory it has
// written, as the editor does with a large document open: what starting a program costs
// from such a process shows. The child serves one repetition per request.
class LargeProcess
{
public:
    LargeProcess(const BenchEnv &env, std::size_t caseIndex, std::size_t sizeIndex);
    ~LargeProcess();
    LargeProcess(const LargeProcess &) = delete;
    LargeProcess &operator=(const LargeProcess &) = delete;

    double tool() { return ask('t'); }
    double floor() { return ask('f'); }

private:
    double ask(char side);
    pid_t m_pid = 0;
    int m_toChild = -1;
    FILE *m_fromChild = nullptr;
};

// The child's side: `tervale-bench --serve CASE SIZE WORK-DIRECTORY`.
int serveLargeProcess(const BenchEnv &env, std::size_t caseIndex, std::size_t sizeIndex);

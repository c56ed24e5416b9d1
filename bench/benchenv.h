#pragma once

#include "caseresult.h"

#include <string>

// Where the benchmarks' programs lie and where the cases may write.
struct BenchEnv
{
    std::string binDir; // the bench programs: tervale-bench, bench-norv, ...
    std::string workRoot; // one directory per case is made below it
    std::string self; // this program, for the cases that measure in a child process
};

CaseResult benchRoundTrip(const BenchEnv &env);
CaseResult benchLargeProcess(const BenchEnv &env);
CaseResult benchStaging(const BenchEnv &env);
CaseResult benchLookup(const BenchEnv &env);
CaseResult benchStore(const BenchEnv &env);
CaseResult benchOpenScript(const BenchEnv &env);
CaseResult benchErrorLine(const BenchEnv &env);
CaseResult benchStart(const BenchEnv &env);
void printPeakRss(const BenchEnv &env);

// The child sides of benchLargeProcess and printPeakRss.
int largeProcessChild(const std::string &dir);
int peakRssToolChild(const std::string &dir);
int peakRssFloorChild(const std::string &dir);

#pragma once

#include "samples.h"

#include <string>
#include <vector>

// One line of the report: the tool's figure beside its floor's, measured in the same run.
struct CaseResult
{
    std::string name;
    std::string toolWhat;
    std::string floorWhat;
    Samples tool;
    Samples floor;
    double goal = 1.0; // the highest acceptable ratio tool/floor
};

void printReport(const std::vector<CaseResult> &results);

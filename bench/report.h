#pragma once

#include "bench.h"
#include "measure.h"

#include <string>
#include <vector>

// One line of the report: a case at one size, both sides measured in the same run.
struct Row
{
    const Case *benchCase = nullptr;
    std::string label; // the size, or what a derived row compares
    Interleaved measured;
    std::vector<std::string> notes;
    std::string skipped; // why the row was not measured, or empty
    // A derived row (a growth) gives its two figures directly.
    bool derived = false;
    double toolFigure = 0;
    double floorFigure = 0;
    double goal = 0;
};

void printReport(const std::vector<Row> &rows);

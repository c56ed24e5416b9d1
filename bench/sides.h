/*
 * Declares the measuring functions in tool and floor pairs that share one signature, so that a
 * single table type can hold them.
 */
#pragma once

#include "bench.h"

#include <string>

// The two sides of every case, as the table in cases.cpp names them.

double roundTripTool(Context &c);
double roundTripFloor(Context &c);
double stagingTool(Context &c);
double stagingFloor(Context &c);

double lookupTool(Context &c);
double lookupFloor(Context &c);
double storeTool(Context &c);
double storeFloor(Context &c);

double openTool(Context &c);
double openFloor(Context &c);
double errorLineTool(Context &c);
double errorLineFloor(Context &c);

double startTool(Context &c);
double startFloor(Context &c);

double memoryTool(Context &c);
double memoryFloor(Context &c);
// The children get no Context, so what they need must come through env and the argument.
int memoryToolChild(const BenchEnv &env, const std::string &argument);
int memoryFloorChild(const BenchEnv &env, const std::string &argument);

#pragma once

#include "compilelock.h"

#include <chrono>

// What the editor does while its compile waits for another in the same folder: the dialog keeps
// its grey box and caption; after 10 s, and 10 s after each answer to wait on, it asks whether
// to wait or to give up. Giving up compiles nothing and keeps the text.
class CompileWaitPrompt
{
public:
    bool operator()(const CompileWait &wait);

private:
    std::chrono::milliseconds m_askAt { std::chrono::seconds(10) };
};

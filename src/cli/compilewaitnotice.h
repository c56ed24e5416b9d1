#pragma once

class Reporter;

// While it lives, a compile that waits more than a second for another in the working
// directory says so on the terminal, once, with the process it waits for.
class CompileWaitNotice
{
public:
    explicit CompileWaitNotice(Reporter &report);
    ~CompileWaitNotice();
    CompileWaitNotice(const CompileWaitNotice &) = delete;
    CompileWaitNotice &operator=(const CompileWaitNotice &) = delete;
};

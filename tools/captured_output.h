// The library echoes the controller's program listing to standard output on
// every device-data read, with C's stdio on file descriptor 1. The tool takes
// that echo aside, to show it where the user asked for it or to drop it.
#pragma once

#include <cstdio>
#include <string>

namespace zarnex::tool {

// Takes what is written to file descriptor 1 while it lives into a file of
// its own.
class CapturedStandardOutput {
public:
    CapturedStandardOutput();
    ~CapturedStandardOutput() { Restore(); }
    CapturedStandardOutput(const CapturedStandardOutput &) = delete;
    CapturedStandardOutput &operator=(const CapturedStandardOutput &) = delete;

    // Gives standard output back and answers what was written meanwhile.
    std::string Restore();

private:
    int saved_ = -1;
    std::FILE *capture_ = nullptr;
};

}  // namespace zarnex::tool

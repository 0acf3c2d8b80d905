// A progress bar with the time remaining, on standard error when it is a
// terminal; nothing otherwise.
#pragma once

#include <chrono>

namespace zarnex::tool {

class Progress {
public:
    explicit Progress(long total);
    // A bar still drawn (the scan stopped or failed) is ended with a line
    // end, so that what is said next starts on a line of its own below it.
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;
    // `done` of the total are finished.
    void Step(long done);
    // Wipes the bar, so that a line of results can be written in its place.
    void Clear();

private:
    long total_;
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace zarnex::tool

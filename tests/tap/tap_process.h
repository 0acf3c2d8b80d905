// `zarnex tap` as a child process: started on a port, its device read from
// the first line it prints, stopped by a signal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class TapProcess {
public:
    // Starts `zarnex tap` with `args` and waits for the device it prints;
    // Device() stays empty when none came.
    explicit TapProcess(const std::vector<std::string> &args);
    ~TapProcess();  // SIGKILL, if still running
    TapProcess(const TapProcess &) = delete;
    TapProcess &operator=(const TapProcess &) = delete;

    const std::string &Device() const { return device_; }
    // Sends `signal` (0: none) and waits for the end; answers the exit status,
    // or -1 when it did not exit by itself within `timeout`.
    int Stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // What it wrote to standard error; complete once stopped.
    std::string Errors();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string device_;
    std::string errors_;
};

// The escaped bytes of the simulator's and the tap's trace lines, as bytes.
std::string Unescape(const std::string &text);

struct TraceEntry {
    double seconds = 0;
    std::string arrow;  // "<-", "->", "~>", or empty for a note
    std::string bytes;  // unescaped, without the remark that may follow
    std::string remark;  // "(noise)", "(no program has the line, dropped)", ...
    std::string text;   // the whole text after the time stamp
};
std::vector<TraceEntry> ParseTrace(const std::vector<std::string> &lines);
std::vector<std::string> ReadLines(const std::string &file);

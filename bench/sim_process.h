// A zarnex-sim process, started for a measurement and ended with it: the
// simulator runs apart from the benchmark, so the library's CPU time and the
// simulator's are each their own process's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zarnex::bench {

// The simulator's CPU time so far: clock ticks as the kernel accounts them
// (utime + stime) and nanoseconds on a CPU, all its threads together.
struct CpuUsage {
    uint64_t ticks = 0;
    uint64_t nanoseconds = 0;
};

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();  // stops
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Runs `program` with `arguments` and reads the device path it prints
    // first. Answers false with a message.
    bool Start(const std::string &program, const std::vector<std::string> &arguments, std::string &error);
    const std::string &DevicePath() const { return devicePath_; }
    CpuUsage Cpu() const;
    void Stop();

private:
    pid_t pid_ = -1;
    std::string devicePath_;
};

// Start and the library's open of the simulator's line, each saying on
// standard error why it failed: false, and -1, then.
bool StartOrSay(SimProcess &sim, const std::string &program, const std::vector<std::string> &arguments);
int32_t OpenOrSay(const SimProcess &sim);

// Clock ticks a second, as /proc counts CPU time.
long TicksPerSecond();

}  // namespace zarnex::bench

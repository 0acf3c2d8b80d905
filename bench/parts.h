// The parts of the benchmark program; each adds its rows to the table and
// answers false when a measurement could not be made.
#pragma once

#include <string>
#include <vector>

#include "bench/report.h"

namespace zarnex::bench {

struct Settings {
    bool brief = false;        // every measurement once and short: proves they work, measures nothing
    std::string simulator;     // the zarnex-sim program
    std::vector<std::string> benchmarkArguments;  // --benchmark_... for Google Benchmark
};

// The pure routines, under Google Benchmark.
bool RunMicro(const Settings &settings, Rows &rows);
// Each query and a wavelength move over a pseudo-terminal, against their
// floors; the CPU time of a long move; allocations per export call.
bool RunTiming(const Settings &settings, Rows &rows);
// 1, 8 and 32 simulated controllers from one process, one thread each.
bool RunScale(const Settings &settings, Rows &rows);
// The simulator's own CPU time, idle and serving at 9600 baud.
bool RunSimulatorCpu(const Settings &settings, Rows &rows);

}  // namespace zarnex::bench

// Many instruments from one measuring program: N simulated controllers, each
// its own zarnex-sim process, driven from one process with one thread per
// port, every thread making position and status queries in turn. The library
// keeps no shared state, so the ports go side by side and N of them should
// give N times the queries of one.
#include <chrono>
#include <cstdio>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/parts.h"
#include "bench/sim_process.h"
#include "zarnexlib.h"

namespace zarnex::bench {

namespace {

constexpr uint16_t kNode = 1;
constexpr int kPortCounts[] = {1, 8, 32};
constexpr int kQueriesPerPort = 20;  // position and status in turn, about 5 s
constexpr double kScaleTarget = 0.97;

using Clock = std::chrono::steady_clock;

struct Run {
    double queriesPerSecond = 0;
    uint64_t allocations = 0;
    uint64_t queries = 0;
    bool right = true;
};

bool RunPorts(const Settings &settings, int ports, int queries, Run &run) {
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int i = 0; i < ports; ++i) {
        sims.push_back(std::make_unique<SimProcess>());
        if (!StartOrSay(*sims.back(), settings.simulator, {"--instant", "--speed", "1e12"})) return false;
    }
    std::latch ready(ports);
    std::latch go(1);
    std::vector<int> right(static_cast<std::size_t>(ports), 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < ports; ++i) {
        threads.emplace_back([&, i] {
            const int32_t port = ZARN_OpenConnection(sims[static_cast<std::size_t>(i)]->DevicePath().c_str());
            ready.count_down();
            go.wait();
            bool fine = port >= 0;
            for (int q = 0; fine && q < queries; ++q) {
                fine = q % 2 == 0 ? ZARN_GetPosition(port, kNode) == 0 : ZARN_PositionReached(port, kNode) == 1;
            }
            if (port >= 0) ZARN_CloseConnection(port);
            right[static_cast<std::size_t>(i)] = fine ? 1 : 0;
        });
    }
    ready.wait();
    const uint64_t before = AllocationCount();
    const Clock::time_point start = Clock::now();
    go.count_down();
    for (std::thread &t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.allocations = AllocationCount() - before;
    run.queries = static_cast<uint64_t>(ports) * static_cast<uint64_t>(queries);
    run.queriesPerSecond = static_cast<double>(run.queries) / seconds;
    for (int r : right) run.right = run.right && r == 1;
    return true;
}

}  // namespace

bool RunScale(const Settings &settings, Rows &rows) {
    const int queries = settings.brief ? 2 : kQueriesPerPort;
    double single = 0;
    bool allRight = true;
    for (int ports : kPortCounts) {
        std::fprintf(stderr, "  %d port%s\n", ports, ports == 1 ? "" : "s");
        Run run;
        if (!RunPorts(settings, ports, queries, run)) return false;
        if (ports == 1) single = run.queriesPerSecond;
        Row row{"scale", std::to_string(ports) + (ports == 1 ? " port, 1 thread" : " ports, a thread each"),
                "", "", "", "", PerCall(run.allocations, run.queries)};
        if (!run.right) {
            row.result = "wrong answer";
            allRight = false;
        } else {
            row.result = Fixed(run.queriesPerSecond, 2) + " queries/s";
            row.reference = Fixed(single * ports, 2) + " = " + std::to_string(ports) + " x single";
            row.ratio = Fixed(run.queriesPerSecond / (single * ports), 4);
            row.target = ports == 32 ? "ratio >= " + Fixed(kScaleTarget, 2) : "";
        }
        rows.push_back(row);
    }
    return allRight;
}

}  // namespace zarnex::bench

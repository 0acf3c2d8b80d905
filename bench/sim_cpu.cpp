// The simulator's own CPU time: idle it must sleep until a byte arrives or a
// scheduled event is due, and its 9600-baud pacing must sleep between bytes,
// so that many simulators fit on a small machine.
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/library_calls.h"
#include "bench/parts.h"
#include "bench/sim_process.h"
#include "zarnexlib.h"

namespace zarnex::bench {

namespace {

constexpr uint16_t kNode = 1;
constexpr std::chrono::seconds kWindow{5};          // the window the idle target is given for
constexpr std::chrono::milliseconds kBriefWindow{300};
// Ticks in 5 s that an idle simulator may take.
constexpr int kIdleTicks = 1;
// 32 simulators serving at once on 2 cores: each may use 1/16 of one.
constexpr double kServingShare = 2.0 / 32.0;

using Clock = std::chrono::steady_clock;

struct Measured {
    uint64_t ticks;
    double coreShare;  // CPU time / wall time
    double seconds;
};

template <typename Work>
Measured Measure(const SimProcess &sim, Work work) {
    const CpuUsage before = sim.Cpu();
    const Clock::time_point start = Clock::now();
    work();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const CpuUsage after = sim.Cpu();
    return Measured{after.ticks - before.ticks,
                    static_cast<double>(after.nanoseconds - before.nanoseconds) / 1e9 / seconds, seconds};
}

std::string Describe(const Measured &m) {
    return Fixed(m.coreShare * 100, 3) + " % of a core, " + std::to_string(m.ticks) + " tick" +
           (m.ticks == 1 ? "" : "s") + " in " + Fixed(m.seconds, 1) + " s";
}

}  // namespace

bool RunSimulatorCpu(const Settings &settings, Rows &rows) {
    const Clock::duration window = settings.brief ? Clock::duration(kBriefWindow) : Clock::duration(kWindow);
    const std::string tickTarget = "<= " + std::to_string(kIdleTicks) + " tick in 5 s (1 tick = " +
                                   std::to_string(1000 / TicksPerSecond()) + " ms)";
    // The simulator as it starts by default: paced at 9600 baud.
    SimProcess sim;
    if (!StartOrSay(sim, settings.simulator, {})) return false;

    std::fprintf(stderr, "  idle, no program on the line\n");
    const Measured alone = Measure(sim, [&] { std::this_thread::sleep_for(window); });
    rows.push_back(Row{"simulator", "zarnex-sim idle, no program on the line", Describe(alone), "", "", tickTarget, ""});

    const int32_t port = OpenOrSay(sim);
    if (port < 0) return false;
    std::fprintf(stderr, "  idle, the line open\n");
    const Measured open = Measure(sim, [&] { std::this_thread::sleep_for(window); });
    rows.push_back(Row{"simulator", "zarnex-sim idle, the line open, no command", Describe(open), "", "", tickTarget, ""});

    // The listing is the longest reply, about 0.7 s on the line; the position
    // queries between them add short ones.
    std::fprintf(stderr, "  serving at 9600 baud\n");
    bool right = true;
    int exchanges = 0;
    static char listing[kListingBytes];
    const Measured serving = Measure(sim, [&] {
        const Clock::time_point end = Clock::now() + window;
        do {
            right = FetchListing(port, kNode, listing) > 600 && right;
            right = ZARN_GetPosition(port, kNode) == 0 && right;
            exchanges += 2;
        } while (Clock::now() < end);
    });
    ZARN_CloseConnection(port);
    rows.push_back(Row{"simulator",
                       "zarnex-sim serving at 9600 baud (" + std::to_string(exchanges) + " GPROGSEQ and POS)",
                       right ? Describe(serving) : "wrong answer", "", "",
                       "< " + Fixed(kServingShare * 100, 2) + " % (32 on 2 cores)", ""});
    return right;
}

}  // namespace zarnex::bench

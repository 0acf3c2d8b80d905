// End to end over a pseudo-terminal: each query and a wavelength move
// against a zarnex-sim process that answers at once, timed from outside the
// library and set against the floor, the sleeps that the exchange prescribes
// alone; the process's CPU time while it waits out a long move, against the
// same move by the bare prescribed polls; and the heap allocations of every
// export call after the open.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/bare_polls.h"
#include "bench/library_calls.h"
#include "bench/parts.h"
#include "bench/sim_process.h"
#include "sim/options.h"
#include "zarnexlib.h"

namespace zarnex::bench {

namespace {

constexpr uint16_t kNode = 1;
// Calls per measurement; the median is reported.
constexpr int kCalls = 15;

// The floors, in milliseconds. Every query ends with the quiet wait's two
// 100 ms polls, before which the first-byte wait sleeps 25 ms after each
// look at the input, so a reply that is there at the first look costs the
// command's pause + 25 + 200.
constexpr double kFirstPollMs = 25;
constexpr double kQuietPollsMs = 200;
// "POS" has no pause: its first look follows the write at once, before even
// an instant controller's reply can be back, and the second finds it.
constexpr double kPositionFloorMs = 2 * kFirstPollMs + kQuietPollsMs;  // 250
constexpr double kStatusPauseMs = 30;                                   // "GST", "GAST"
constexpr double kStatusFloorMs = kStatusPauseMs + kFirstPollMs + kQuietPollsMs;  // 255
// The homing query sleeps 100 ms before it asks.
constexpr double kHomingFloorMs = 100 + kStatusFloorMs;  // 355
constexpr double kDevicePauseMs = 100;                    // "VER", "GPROGSEQ"
constexpr double kDeviceQueryFloorMs = kDevicePauseMs + kFirstPollMs + kQuietPollsMs;  // 325
constexpr double kDeviceDataFloorMs = 2 * kDeviceQueryFloorMs;                         // 650
// The homing start gives the controller 50 ms to take it up.
constexpr double kHomingStartFloorMs = 50;
// A wavelength move reached at once: the move above the target, 80 ms, the
// status report that may still be of the move before, the first poll of the
// wait (reached), the final move, 20 ms, one poll (reached), 20 ms.
constexpr double kMoveFloorMs = 80 + 3 * kStatusFloorMs + 20 + 20;  // 885

constexpr double kRatioTarget = 1.005;
// The CPU of a long move against the same move by the bare polls: rounds of
// the two, and how far above the bare polls' the library's may lie.
constexpr int kCpuRounds = 5;
constexpr double kCpuRatioTarget = 1.25;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ProcessCpuMs() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Timed {
    const char *what;
    double floorMs;  // 0: a send-only command that does not wait
    std::function<bool()> call;  // false: the answer was wrong
};

struct TableCopy {
    int32_t entries[kEntries];
};

TableCopy InstrumentTable() {
    TableCopy table{};
    const formats::TableFileValues values = sim::DefaultTable();
    for (int i = 0; i < kEntries; ++i) table.entries[i] = values[static_cast<std::size_t>(i)];
    return table;
}

bool TimeCalls(const Settings &settings, int32_t port, Rows &rows) {
    const TableCopy table = InstrumentTable();
    static char listing[kListingBytes];  // the program's, not the stack's: 8000 bytes
    bool allRight = true;

    const std::vector<Timed> timed = {
        {"POS, ZARN_GetPosition", kPositionFloorMs, [&] { return ZARN_GetPosition(port, kNode) >= 0; }},
        {"POS and conversion, ZARN_GetWavelength", kPositionFloorMs,
         [&] { return ZARN_GetWavelength(port, kNode, table.entries) >= 190.0; }},
        {"GST, ZARN_PositionReached", kStatusFloorMs, [&] { return ZARN_PositionReached(port, kNode) == 1; }},
        {"GAST, ZARN_HomingRunActive (100 ms before asking)", kHomingFloorMs,
         [&] { return ZARN_HomingRunActive(port, kNode) == 0; }},
        {"VER", kDeviceQueryFloorMs, [&] { return AskVersion(port, kNode) == 1; }},
        {"GPROGSEQ", kDeviceQueryFloorMs, [&] { return FetchListing(port, kNode, listing) > 0; }},
        {"GPROGSEQ and VER, ZARN_GetDeviceData", kDeviceDataFloorMs,
         [&] {
             int32_t read[kEntries];
             int32_t identifier = 0;
             return ZARN_GetDeviceData(port, kNode, read, &identifier) == 1;
         }},
        {"wavelength move reached at once, ZARN_SetWavelength", kMoveFloorMs,
         [&, n = 0]() mutable { return ZARN_SetWavelength(port, kNode, (n++ % 2) == 0 ? 600.0 : 400.0, table.entries) == 1; }},
        {"LA/M, ZARN_SetPosition (send only)", 0, [&] { return ZARN_SetPosition(port, kNode, 58000) == 1; }},
        {"GOHOSEQ, ZARN_RunReferenceSequence (send only)", kHomingStartFloorMs,
         [&] { return ZARN_RunReferenceSequence(port, kNode) == 1; }},
    };

    const int calls = settings.brief ? 1 : kCalls;
    for (const Timed &t : timed) {
        std::fprintf(stderr, "  %s\n", t.what);
        std::vector<double> ms;
        ms.reserve(static_cast<std::size_t>(calls));
        bool right = true;
        const uint64_t before = AllocationCount();
        for (int i = 0; i < calls; ++i) {
            const Clock::time_point start = Clock::now();
            right = t.call() && right;
            ms.push_back(MsSince(start));
        }
        const uint64_t allocations = AllocationCount() - before;
        Row row{"timing", t.what, "", "", "", "", PerCall(allocations, static_cast<uint64_t>(calls))};
        const double median = Median(ms);
        if (!right) {
            row.result = "wrong answer";
            allRight = false;
        } else if (t.floorMs > 0) {
            row.result = Fixed(median, 2) + " ms";
            row.reference = Fixed(t.floorMs, 0) + " ms";
            row.ratio = Fixed(median / t.floorMs, 4);
            row.target = "ratio <= " + Fixed(kRatioTarget, 3);
        } else {
            row.result = Fixed(median * 1000, 1) + " us";
            row.target = "no wait";
        }
        row.target += ", 0 allocs";
        rows.push_back(row);
    }
    return allRight;
}

// A move over the whole table at the simulator's standard speed takes some
// seconds, all of it spent asleep between status polls. Its CPU time is set
// against the protocol's own floor, the same move made by the bare
// prescribed polls in plain C (bare_polls.c) on the same line: the moves
// alternate, the library's first in every other round, and the medians are
// compared. A share of the wall time would move with the machine (the cost
// of a wake-up from sleep); the ratio says how far the library is from the
// protocol itself.
bool LongMoveCpu(const Settings &settings, Rows &rows) {
    SimProcess sim;
    if (!StartOrSay(sim, settings.simulator, {"--instant"})) return false;
    const int32_t port = OpenOrSay(sim);
    if (port < 0) return false;
    const TableCopy table = InstrumentTable();
    const double from = 200.0;
    const double to = settings.brief ? 210.0 : 1000.0;
    const int rounds = settings.brief ? 1 : kCpuRounds;
    bool right = ZARN_SetWavelength(port, kNode, from, table.entries) == 1;
    std::fprintf(stderr, "  long wavelength moves, %.0f to %.0f, the library's and the bare polls', %d rounds\n", from,
                 to, rounds);
    std::vector<double> libraryCpu, bareCpu, libraryWall;
    uint64_t allocations = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool library = (turn == 0) == (round % 2 == 0);
            const uint64_t before = AllocationCount();
            const double cpuBefore = ProcessCpuMs();
            const Clock::time_point start = Clock::now();
            right = (library ? ZARN_SetWavelength(port, kNode, to, table.entries) == 1
                             : bare_wavelength_move(port, kNode, ToPosition(to, table.entries)) == 1) &&
                    right;
            const double cpuMs = ProcessCpuMs() - cpuBefore;
            const double wallMs = MsSince(start);
            if (library) {
                allocations += AllocationCount() - before;
                libraryCpu.push_back(cpuMs);
                libraryWall.push_back(wallMs);
            } else {
                bareCpu.push_back(cpuMs);
            }
            // Back to the start, not measured.
            right = ZARN_SetWavelength(port, kNode, from, table.entries) == 1 && right;
        }
    }
    right = ZARN_CloseConnection(port) == 1 && right;

    const double library = Median(libraryCpu);
    const double bare = Median(bareCpu);
    const double wall = Median(libraryWall);
    Row row{"timing",
            "CPU over a wavelength move " + Fixed(from, 0) + " to " + Fixed(to, 0) + " (" + Fixed(wall / 1000, 2) +
                " s), median of " + std::to_string(rounds),
            "", "", "", "ratio <= " + Fixed(kCpuRatioTarget, 2) + ", 0 allocs",
            PerCall(allocations, static_cast<uint64_t>(rounds))};
    if (right && bare > 0) {
        row.result = Fixed(library, 2) + " ms CPU (" + Fixed(library / wall * 100, 3) + " % of wall)";
        row.reference = Fixed(bare, 2) + " ms, the bare polls in C";
        row.ratio = Fixed(library / bare, 3);
    } else {
        row.result = "wrong answer";
    }
    rows.push_back(row);
    return right;
}

}  // namespace

bool RunTiming(const Settings &settings, Rows &rows) {
    SimProcess sim;
    // Instant replies and a motor so fast that every move has ended by the
    // first status query.
    if (!StartOrSay(sim, settings.simulator, {"--instant", "--speed", "1e12"})) return false;
    const int32_t port = OpenOrSay(sim);
    if (port < 0) return false;
    bool right = TimeCalls(settings, port, rows);
    const uint64_t before = AllocationCount();
    right = ZARN_CloseConnection(port) == 1 && right;
    const uint64_t allocations = AllocationCount() - before;
    rows.push_back(Row{"timing", "ZARN_CloseConnection", "", "", "", "0 allocs", PerCall(allocations, 1)});
    sim.Stop();
    return LongMoveCpu(settings, rows) && right;
}

}  // namespace zarnex::bench

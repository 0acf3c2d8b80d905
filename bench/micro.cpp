// The library's pure routines under Google Benchmark: the conversions, the
// listing parse and the position-reply conversion. None of them may allocate;
// each benchmark counts the allocations around its measured loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/allocation_counter.h"
#include "bench/library_calls.h"
#include "bench/parts.h"
#include "sim/controller.h"
#include "sim/options.h"

namespace zarnex::bench {

namespace {

struct Table {
    int32_t entries[kEntries];
};

// The simulator's built-in instrument, whose listing the parse reads.
Table InstrumentTable() {
    Table table{};
    const formats::TableFileValues values = sim::DefaultTable();
    for (int i = 0; i < kEntries; ++i) table.entries[i] = values[static_cast<std::size_t>(i)];
    return table;
}

// Counts the allocations of the loop and reports them per iteration.
class AllocationScope {
public:
    explicit AllocationScope(benchmark::State &state) : state_(state), before_(AllocationCount()) {}
    ~AllocationScope() {
        state_.counters["allocs"] =
            benchmark::Counter(static_cast<double>(AllocationCount() - before_), benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State &state_;
    uint64_t before_;
};

void BM_WavelengthToPosition(benchmark::State &state) {
    const Table table = InstrumentTable();
    double wavelength = 555.5;
    AllocationScope allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(wavelength);
        benchmark::DoNotOptimize(ToPosition(wavelength, table.entries));
    }
}

// The easy case: the first interval, found at once, its first sub-step.
void BM_PositionToWavelengthEasy(benchmark::State &state) {
    const Table table = InstrumentTable();
    int32_t position = table.entries[0];
    if (ToWavelength(position, table.entries) != 200.0) state.SkipWithError("the easy case is not 200.0");
    AllocationScope allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(position);
        benchmark::DoNotOptimize(ToWavelength(position, table.entries));
    }
}

// The worst case: the search passes all other intervals to the last one,
// and there every sub-step up to its last, which ends at 1000.0. An interval
// holds the magnitudes from 3 below its entry to 4 below the next, so the
// last sub-step of the last interval is at the last entry less 4.
void BM_PositionToWavelengthWorst(benchmark::State &state) {
    const Table table = InstrumentTable();
    int32_t position = table.entries[kEntries - 1] - 4;
    if (ToWavelength(position, table.entries) != 1000.0) state.SkipWithError("the worst case is not 1000.0");
    AllocationScope allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(position);
        benchmark::DoNotOptimize(ToWavelength(position, table.entries));
    }
}

void BM_RoundToDecimals(benchmark::State &state) {
    double x = 543.25;
    AllocationScope allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(Round(x, 1));
    }
}

// The simulator's own listing: a header line, the identifier and the 81
// entries, 83 lines ended by carriage returns.
std::string ShortListing() { return sim::Controller(sim::Options{}).ProgramListing(); }

// A listing that fills the reply buffer: the same 83 lines, each padded with
// spaces before its carriage return so that together they take all 8000
// bytes, which the split and the letter-pair search then walk in full.
std::string FullListing() {
    const std::string listing = ShortListing();
    std::string full;
    std::size_t lines = 0;
    for (char c : listing) lines += c == '\r' ? 1 : 0;
    const std::size_t padding = (kListingBytes - listing.size()) / lines;
    std::size_t extra = (kListingBytes - listing.size()) % lines;
    for (char c : listing) {
        if (c == '\r') {
            full.append(padding + (extra > 0 ? 1 : 0), ' ');
            if (extra > 0) --extra;
        }
        full.push_back(c);
    }
    return full;
}

void ParseBenchmark(benchmark::State &state, const std::string &listing) {
    int32_t identifier = 0;
    int32_t table[kEntries];
    if (!ParseListing(listing.data(), static_cast<uint32_t>(listing.size()), identifier, table) ||
        identifier != sim::kDefaultIdentifier) {
        state.SkipWithError("the listing does not read");
    }
    state.counters["bytes"] = static_cast<double>(listing.size());
    AllocationScope allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseListing(listing.data(), static_cast<uint32_t>(listing.size()), identifier, table));
        benchmark::ClobberMemory();
    }
}

void BM_ListingParse83Lines(benchmark::State &state) { ParseBenchmark(state, ShortListing()); }

void BM_ListingParseFull8000Bytes(benchmark::State &state) {
    const std::string listing = FullListing();
    if (listing.size() != kListingBytes) state.SkipWithError("the full listing is not 8000 bytes");
    ParseBenchmark(state, listing);
}

// The simulator's reply to "POS" at the table's middle entry.
void BM_PositionReply(benchmark::State &state) {
    static constexpr char kReply[] = "58000\r\n";
    const char *reply = kReply;
    AllocationScope allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(reply);
        benchmark::DoNotOptimize(ReadPositionReply(reply, sizeof kReply - 1));
    }
}

BENCHMARK(BM_WavelengthToPosition);
BENCHMARK(BM_PositionToWavelengthEasy);
BENCHMARK(BM_PositionToWavelengthWorst);
BENCHMARK(BM_RoundToDecimals);
BENCHMARK(BM_ListingParse83Lines);
BENCHMARK(BM_ListingParseFull8000Bytes);
BENCHMARK(BM_PositionReply);

// What each benchmark is called in the table.
const char *Caption(const std::string &name) {
    static const struct {
        const char *name;
        const char *caption;
    } kCaptions[] = {
        {"BM_WavelengthToPosition", "WavelengthToPosition (555.5)"},
        {"BM_PositionToWavelengthEasy", "PositionToWavelength, easy (first entry)"},
        {"BM_PositionToWavelengthWorst", "PositionToWavelength, worst (last interval, last sub-step)"},
        {"BM_RoundToDecimals", "RoundToDecimals (543.25, 1)"},
        {"BM_ListingParse83Lines", "listing parse, 83 lines"},
        {"BM_ListingParseFull8000Bytes", "listing parse, full 8000-byte listing"},
        {"BM_PositionReply", "position reply \"58000\\r\\n\" to a number"},
    };
    for (const auto &c : kCaptions) {
        if (name == c.name) return c.caption;
    }
    return name.c_str();
}

// Collects the runs instead of printing them.
class Collector : public benchmark::BenchmarkReporter {
public:
    explicit Collector(Rows &rows) : rows_(rows) {}
    bool ReportContext(const Context &) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            Row row;
            row.section = "micro";
            const std::string name = run.benchmark_name();
            row.what = Caption(name);
            if (run.error_occurred) {
                row.result = "failed: " + run.error_message;
                failed_ = true;
            } else {
                const double ns = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                  benchmark::GetTimeUnitMultiplier(run.time_unit);
                row.result = Fixed(ns, 1) + " ns";
            }
            row.target = "0 allocations";
            const auto allocs = run.counters.find("allocs");
            if (allocs != run.counters.end()) row.allocations = Fixed(allocs->second.value, 2);
            if (row.allocations == "0.00") row.allocations = "0";
            rows_.push_back(row);
        }
    }
    bool Failed() const { return failed_; }

private:
    Rows &rows_;
    bool failed_ = false;
};

}  // namespace

bool RunMicro(const Settings &settings, Rows &rows) {
    std::vector<std::string> arguments{"zarnex-bench"};
    if (settings.brief) arguments.push_back("--benchmark_min_time=0.001");
    for (const std::string &a : settings.benchmarkArguments) arguments.push_back(a);
    std::vector<char *> argv;
    for (std::string &a : arguments) argv.push_back(a.data());
    int argc = static_cast<int>(argv.size());
    benchmark::Initialize(&argc, argv.data());
    Collector collector(rows);
    benchmark::RunSpecifiedBenchmarks(&collector);
    return !collector.Failed();
}

}  // namespace zarnex::bench

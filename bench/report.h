// The one table that the benchmark program prints: a row per measurement,
// each with what it is measured against.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarnex::bench {

struct Row {
    std::string section;     // micro, timing, scale, simulator
    std::string what;
    std::string result;      // the measured value with its unit
    std::string reference;   // the floor or the expected value, "" for none
    std::string ratio;       // result / reference, "" for none
    std::string target;
    std::string allocations; // per call, "" where not counted
};

using Rows = std::vector<Row>;

std::string Fixed(double value, int decimals);
// Allocations per call: "0" when none, else the mean with two decimals.
std::string PerCall(uint64_t allocations, uint64_t calls);

// Prints `rows` as one Markdown table to standard output.
void PrintTable(const Rows &rows);

}  // namespace zarnex::bench

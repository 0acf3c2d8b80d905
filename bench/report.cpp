/*
 * Turns the collected rows into aligned Markdown text. PrintTable goes over the rows twice, once
 * to find the widest cell of each column and once to print, so it needs the complete table before
 * its first line goes out.
 */
#include "bench/report.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace zarnex::bench {

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A small mean stays apart from none: 1 allocation in 1000 calls gives "0.00", no allocation gives
// "0". Zero calls divide by 1, so 3 allocations there give "3.00".
std::string PerCall(uint64_t allocations, uint64_t calls) {
    if (allocations == 0) return "0";
    return Fixed(static_cast<double>(allocations) / static_cast<double>(calls == 0 ? 1 : calls), 2);
}

void PrintTable(const Rows &rows) {
    constexpr std::size_t kColumns = 7;
    const std::array<std::string, kColumns> header = {"Part",  "Measurement", "Result",     "Floor / reference",
                                                       "Ratio", "Target",      "Allocs/call"};
    auto cells = [](const Row &r) {
        return std::array<std::string, kColumns>{r.section, r.what, r.result, r.reference, r.ratio, r.target,
                                                  r.allocations};
    };
    std::array<std::size_t, kColumns> width{};
    for (std::size_t c = 0; c < kColumns; ++c) width[c] = header[c].size();
    for (const Row &r : rows) {
        const auto row = cells(r);
        for (std::size_t c = 0; c < kColumns; ++c) width[c] = std::max(width[c], row[c].size());
    }
    auto print = [&](const std::array<std::string, kColumns> &row) {
        std::printf("|");
        for (std::size_t c = 0; c < kColumns; ++c) std::printf(" %-*s |", static_cast<int>(width[c]), row[c].c_str());
        std::printf("\n");
    };
    print(header);
    std::printf("|");
    // Two dashes more than the width cover the spaces that print puts on both sides of a cell.
    for (std::size_t c = 0; c < kColumns; ++c) std::printf("%s|", std::string(width[c] + 2, '-').c_str());
    std::printf("\n");
    for (const Row &r : rows) print(cells(r));
    std::fflush(stdout);
}

}  // namespace zarnex::bench

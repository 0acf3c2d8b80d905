/*
 * Judges a calibration table by comparing each entry with the one before it, and words the outcome
 * for the user. CheckTable turns the first fault TableFault finds into a Failure or, when forced,
 * a warning; an empty fault text means the table passes. WarnIfOutsideTable looks at the result of
 * a conversion instead and never refuses.
 */
#include "table_check.h"

#include <cstdlib>
#include <iostream>

#include "commands.h"
#include "format.h"
#include "results.h"

namespace zarnex::tool {

namespace {

// The most by which neighbouring table entries may differ, upwards and
// downwards, in position units: the interpolation's increments are signed
// 16-bit numbers.
constexpr int64_t kLargestStepUp = 33098;
constexpr int64_t kLargestStepDown = 33100;

std::string EntryName(size_t k) { return "entry " + std::to_string(k) + " (" + FormatWavelength(GridWavelength(k)) + ")"; }

}  // namespace

std::string TableFault(const formats::TableFileValues &table) {
    // Entry 0 has no predecessor, so it is judged only as the neighbour of entry 1.
    for (size_t k = 1; k < table.size(); ++k) {
        // Widened before subtracting, since the difference of two 32-bit entries may not fit in 32
        // bits.
        const int64_t previous = table[k - 1];
        const int64_t entry = table[k];
        const int64_t step = entry - previous;
        // For example, 1000 followed by 35000 is a step of 34000, over 33098, and is refused. A
        // step of 0 passes here and is caught by the magnitude check below.
        if (step > kLargestStepUp || -step > kLargestStepDown) {
            return EntryName(k) + " is " + std::to_string(entry) + ", " + std::to_string(step > 0 ? step : -step) +
                   (step > 0 ? " above " : " below ") + EntryName(k - 1) + "'s " + std::to_string(previous) +
                   "; neighbouring entries may differ by at most " + std::to_string(kLargestStepUp) + " upwards and " +
                   std::to_string(kLargestStepDown) + " downwards";
        }
        // Magnitudes are compared, not signed values: 0, -10, -30 passes, while -10 followed by 10
        // is refused because equal magnitudes count as a fault.
        if (std::llabs(entry) <= std::llabs(previous)) {
            return EntryName(k) + " is " + std::to_string(entry) + ", whose magnitude is not above that of " +
                   EntryName(k - 1) + ", " + std::to_string(previous) +
                   "; the magnitudes must increase from entry to entry";
        }
    }
    return {};
}

void CheckTable(const formats::TableFileValues &table, const std::string &source, bool force, const std::string &hint) {
    const std::string fault = TableFault(table);
    if (fault.empty()) return;
    if (!force) throw Failure("the calibration table from " + source + " cannot be used: " + fault + "; " + hint);
    std::cerr << "zarnex: warning: the calibration table from " << source << " is used as --force-table asks, "
              << "although " << fault << "; its conversions may be wrong\n";
}

void WarnIfOutsideTable(double wavelength, int32_t position, const formats::TableFileValues &table, const std::string &note) {
    if (wavelength >= kLowestWavelength && wavelength <= kHighestWavelength) return;
    const bool below = wavelength < kLowestWavelength;
    // The text names entries 0 and 80 literally, which matches front() and back() only for a table
    // of 81 entries.
    std::cerr << "zarnex: " << FormatWavelength(wavelength) << " stands for a position "
              << (below ? "below" : "above") << " the table's range: position " << position << " lies "
              << (below ? "under entry 0's " + std::to_string(table.front())
                        : "over entry 80's " + std::to_string(table.back()))
              << note << "\n";
}

}  // namespace zarnex::tool

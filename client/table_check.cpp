/*
 * Finds the first fault of a calibration table and words it, along with the refusals and hints
 * built around such a fault. TableFault walks the neighbouring pairs in order and returns at the
 * first bad one, testing its step before its magnitude; an empty string means no fault. The
 * functions after it only fill in texts and check nothing.
 */
#include "client/table_check.h"

#include <cstdlib>

#include "client/fill.h"
#include "client/texts.h"
#include "client/wavelength_text.h"

namespace zarnex::client {

namespace {

std::string EntryName(size_t k) {
    return Fill(kTableEntry, {{"k", std::to_string(k)}, {"wavelength", FormatWavelength(GridWavelength(k))}});
}

}  // namespace

std::string TableFault(const Table &table) {
    for (size_t k = 1; k < table.size(); ++k) {
        // Held in 64 bits, so that neither the difference of two int32_t entries nor its negation
        // can overflow.
        const int64_t previous = table[k - 1];
        const int64_t entry = table[k];
        const int64_t step = entry - previous;
        // Both limits are inclusive: after an entry of 0, 33098 and -33100 pass this test, while
        // 33099 and -33101 are refused.
        if (step > kLargestStepUp || -step > kLargestStepDown) {
            return Fill(kTableStepFault, {{"entry", EntryName(k)},
                                          {"value", std::to_string(entry)},
                                          {"step", std::to_string(step > 0 ? step : -step)},
                                          {"direction", step > 0 ? kTableStepAbove : kTableStepBelow},
                                          {"previous", EntryName(k - 1)},
                                          {"previous_value", std::to_string(previous)},
                                          {"up", std::to_string(kLargestStepUp)},
                                          {"down", std::to_string(kLargestStepDown)}});
        }
        // Signs are ignored: -5 followed by -9 passes, while 5 followed by -5 is refused, since
        // equal magnitudes are no increase.
        if (std::llabs(entry) <= std::llabs(previous)) {
            return Fill(kTableMagnitudeFault, {{"entry", EntryName(k)},
                                               {"value", std::to_string(entry)},
                                               {"previous", EntryName(k - 1)},
                                               {"previous_value", std::to_string(previous)}});
        }
    }
    return {};
}

std::string TableRefusal(const std::string &source, const std::string &fault, const std::string &hint) {
    return Fill(kTableRefused, {{"source", source}, {"fault", fault}, {"hint", hint}});
}

std::string TableForced(const std::string &source, const std::string &fault, const std::string &wayOut) {
    return Fill(kTableForced, {{"source", source}, {"fault", fault}, {"way_out", wayOut}});
}

std::string WayOutHint(const std::string &wayOut) { return Fill(kTableWayOut, {{"way_out", wayOut}}); }

std::string ReadTheSameHint(const std::string &wayOut) { return Fill(kTableReadTheSame, {{"way_out", wayOut}}); }

std::string ReadOtherwiseHint() { return kTableReadOtherwise; }

}  // namespace zarnex::client

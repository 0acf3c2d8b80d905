/*
 * Turns the fault text from client::TableFault into the tool's answer: nothing when it is empty,
 * otherwise a Failure or, when forced, a warning. A conversion that lands outside the table is
 * only reported.
 */
#include "table_refusal.h"

#include <iostream>

#include "client/limits.h"
#include "errors.h"
#include "number_text.h"

namespace zarnex::tool {

void CheckTable(const client::Table &table, const std::string &source, bool force, const std::string &hint) {
    const std::string fault = client::TableFault(table);
    if (fault.empty()) return;
    if (!force) throw Failure(client::TableRefusal(source, fault, hint));
    // Returns normally after the warning, so the caller goes on with the faulty table.
    std::cerr << "zarnex: warning: " << client::TableForced(source, fault, kForceTable) << "\n";
}

void WarnIfOutsideTable(double wavelength, int32_t position, const client::Table &table, const std::string &note) {
    if (client::WavelengthInRange(wavelength)) return;
    // Values in range have already returned, so whatever is not below is reported as above: 190.0
    // is set against the first entry, 1010.0 against the last.
    const bool below = wavelength < client::kLowestWavelength;
    std::cerr << "zarnex: " << FormatWavelength(wavelength) << " stands for a position "
              << (below ? "below" : "above") << " the table's range: position " << position << " lies "
              << (below ? "under entry 0's " + std::to_string(table.front())
                        : "over entry 80's " + std::to_string(table.back()))
              << note << "\n";
}

}  // namespace zarnex::tool

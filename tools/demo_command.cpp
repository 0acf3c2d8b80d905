// The library's whole job in one run: what `make demo` shows.
#include <iostream>

#include "commands.h"
#include "format.h"
#include "results.h"
#include "zarnexlib.h"

namespace zarnex::tool {

void Demo(Session &session) {
    std::cout << "== Device data\n";
    TableFileValues table{};
    int32_t identifier = 0;
    session.ReadDeviceData(table, identifier, false);
    std::cout << "instrument " << identifier << ", calibration table of " << table.size() << " positions:\n";
    for (size_t k = 0; k < table.size(); k += 20) {
        std::cout << "  " << FormatWavelength(200.0 + 10.0 * static_cast<double>(k)) << " -> " << table[k] << "\n";
    }

    std::cout << "\n== Homing\n";
    Home(session, kDefaultMotionTimeoutS);

    std::cout << "\n== Wavelength moves\n";
    bool tenthLost = false;
    for (const double w : {435.8, 546.1, 632.8}) {
        Check("ZARN_SetWavelength", ZARN_SetWavelength(session.Port(), session.Node(), w, table.data()));
        const double read = ZARN_GetWavelength(session.Port(), session.Node(), table.data());
        tenthLost = tenthLost || read != w;
        std::cout << "  set " << FormatWavelength(w) << ", read back " << FormatWavelength(read) << " at position "
                  << ZARN_GetPosition(session.Port(), session.Node()) << "\n";
    }
    if (tenthLost) {
        std::cout << "  (a position rounds down on the way there and a tenth can be lost on the way back)\n";
    }

    const int32_t target = table[30] + 500;
    std::cout << "\n== Raw move to " << target << "\n";
    std::cout << "  reached, position " << MoveAndWait(session, target, kDefaultMotionTimeoutS) << "\n";
    Status(session);

    std::cout << "\n== Scan 500.0 to 510.0 in steps of 2.5\n";
    ScanOptions scan;
    scan.from = 500.0;
    scan.to = 510.0;
    scan.step = 2.5;
    Scan(session, scan, table);
}

}  // namespace zarnex::tool

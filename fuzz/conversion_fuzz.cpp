// Both conversions on arbitrary tables, wavelengths and positions: no
// undefined arithmetic (the sanitizers see float-to-integer overflow), and a
// wavelength read back is 190.0, 1010.0 or one decimal within the range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "calibration/conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int32_t table[zarnex::kTableEntries] = {};
    double wavelength = 200.0;
    int32_t position = 0;
    if (size < sizeof wavelength + sizeof position) return 0;
    std::memcpy(&wavelength, data, sizeof wavelength);
    std::memcpy(&position, data + sizeof wavelength, sizeof position);
    const size_t rest = size - sizeof wavelength - sizeof position;
    std::memcpy(table, data + sizeof wavelength + sizeof position, rest < sizeof table ? rest : sizeof table);
    // A short input repeats its table bytes, so that small inputs make whole
    // tables of every shape.
    if (rest > 0 && rest < sizeof table) {
        auto *bytes = reinterpret_cast<uint8_t *>(table);
        for (size_t i = rest; i < sizeof table; ++i) bytes[i] = bytes[i % rest];
    }

    // The forward conversion takes what its caller has checked.
    if (wavelength >= 200.0 && wavelength <= 1000.0) {
        (void)zarnex::WavelengthToPosition(wavelength, table);
    }
    const double back = zarnex::PositionToWavelength(position, table);
    if (back != 190.0 && back != 1010.0) {
        if (!(back >= 200.0 && back <= 1000.0)) std::abort();
        if (std::fabs(back * 10.0 - std::round(back * 10.0)) > 1e-6) std::abort();
    }
    return 0;
}

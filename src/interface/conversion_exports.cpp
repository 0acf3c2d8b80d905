// The conversion library's two exports: the conversions of the wavelength
// moves and read-backs, on a caller's table, with the arguments checked that
// the arithmetic relies on.
#include "zarnexconv.h"
// After zarnexconv.h: a grid that zarnexlib.h gave otherwise would be
// defined anew here, which the compiler reports.
#include "zarnexlib.h"

#include "calibration/conversion.h"
#include "calibration/instrument.h"

namespace {

using zarnex::kHighestWavelength;
using zarnex::kLowestWavelength;

constexpr int32_t kConverted = 1;
constexpr int32_t kWavelengthOutside = -3;
constexpr int32_t kNoStorage = -4;

}  // namespace

extern "C" {

ZARNCONV_API int32_t ZARNCONV_CALL ZARN_WavelengthToPosition(double wavelength, const int32_t *table,
                                                             int32_t *position) {
    if (table == nullptr || position == nullptr) return kNoStorage;
    // Written so that not-a-number fails both comparisons and is refused.
    if (!(wavelength >= kLowestWavelength && wavelength <= kHighestWavelength)) return kWavelengthOutside;
    *position = zarnex::WavelengthToPosition(wavelength, table);
    return kConverted;
}

ZARNCONV_API int32_t ZARNCONV_CALL ZARN_PositionToWavelength(int32_t position, const int32_t *table,
                                                             double *wavelength) {
    if (table == nullptr || wavelength == nullptr) return kNoStorage;
    *wavelength = zarnex::PositionToWavelength(position, table);
    return kConverted;
}

}  // extern "C"

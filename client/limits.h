// What the library takes: the wavelengths its moves go to, the nodes they
// address, the identifiers it accepts as an instrument's, and the approach
// of its wavelength moves.
#pragma once

#include <cstdint>

#include "zarnexlib.h"

namespace zarnex::client {

inline constexpr double kLowestWavelength = ZARN_LOWEST_WAVELENGTH;
inline constexpr double kHighestWavelength = ZARN_HIGHEST_WAVELENGTH;

// Whether ZARN_SetWavelength takes `wavelength`: within the range, and a
// number (NaN is refused).
inline constexpr bool WavelengthInRange(double wavelength) {
    return wavelength >= kLowestWavelength && wavelength <= kHighestWavelength;
}

// The largest node number the library's wavelength moves take; raw moves and
// queries take any 16-bit node.
inline constexpr uint16_t kHighestWavelengthNode = 255;

// The identifiers the library accepts as an instrument's: eight digits
// beginning with 6561.
inline constexpr int32_t kLowestIdentifier = 65610000;
inline constexpr int32_t kHighestIdentifier = 65619999;

// The library approaches every wavelength from this many position units
// above its target.
inline constexpr int64_t kApproachOffset = ZARN_APPROACH_OFFSET;

}  // namespace zarnex::client

// The instrument as the library knows it: its calibration grid, and the marks
// by which its controller and its device data are recognised.
#pragma once

#include <cstdint>

#include "zarnexlib.h"

namespace zarnex {

// The calibration grid, in nm: one table entry per step from
// the lowest wavelength (entry 0) to the highest (the last entry). The values
// are the public header's, which the caller's tables and the tool go by.
inline constexpr int kTableEntries = ZARN_TABLE_ENTRIES;
inline constexpr double kLowestWavelength = ZARN_LOWEST_WAVELENGTH;
inline constexpr double kWavelengthStep = ZARN_WAVELENGTH_STEP;
inline constexpr double kHighestWavelength = ZARN_HIGHEST_WAVELENGTH;
// The header writes the highest wavelength out for its readers; it must be
// the last entry's, or a conversion would look past the table.
static_assert(kLowestWavelength + kWavelengthStep * (kTableEntries - 1) == kHighestWavelength);

// The controller's version reply carries one of these when it is a known
// controller: the first kind, or else the second.
inline constexpr char kFirstVersionMarker[] = "3050";
inline constexpr char kSecondVersionMarker[] = "3150";

// The instrument's device identifiers: the eight-digit numbers beginning with
// the marker that the program listing must carry somewhere. The range is
// checked on the identifier read, the marker on the listing as a whole.
inline constexpr char kIdentifierMarker[] = "6561";
inline constexpr int32_t kFirstIdentifier = 65610000;
inline constexpr int32_t kLastIdentifier = 65619999;

}  // namespace zarnex

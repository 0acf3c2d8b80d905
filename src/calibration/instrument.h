// The instrument as the library knows it: its calibration grid, and the marks
// by which its controller and its device data are recognised.
#pragma once

#include <cstdint>

namespace zarnex {

// The calibration grid, in wavelength units: one table entry per step from
// the lowest wavelength (entry 0) to the highest (the last entry).
inline constexpr int kTableEntries = 81;
inline constexpr int kLowestWavelength = 200;
inline constexpr int kWavelengthStep = 10;
inline constexpr int kHighestWavelength = kLowestWavelength + kWavelengthStep * (kTableEntries - 1);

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

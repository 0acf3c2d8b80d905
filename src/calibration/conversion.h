// Conversion between wavelength and motor position through the instrument's
// calibration table. Pure arithmetic, exact to the bit on every platform:
// each step is one IEEE double operation, rounded on its own, with single
// precision and truncation toward zero exactly where noted in the code.
#pragma once

#include <cstdint>

#include "calibration/instrument.h"

namespace zarnex {

// A calibration table holds kTableEntries positions; entry k is the motor
// position of the wavelength kLowestWavelength + kWavelengthStep * k.

// The single-precision value nearest 0.01 (bits 0x3C23D70A), which widened to
// double is 0.009999999776482582, just below 0.01. The conversions scale
// position differences by it, not by the double 0.01, which is why an exact
// hundredth of a difference comes out one unit closer to zero.
inline constexpr float kSingleHundredth = 0.01f;

// The position of wavelength `w` (kLowestWavelength <= w <=
// kHighestWavelength, which the caller ensures) by linear interpolation between the two neighbouring entries, taken
// with their signs.
int32_t WavelengthToPosition(double w, const int32_t *table);

// The wavelength of position `p`, to one decimal, found among the entries'
// magnitudes in sub-steps of 0.1; one wavelength step below kLowestWavelength
// below the table's range, one step above kHighestWavelength above it.
double PositionToWavelength(int32_t p, const int32_t *table);

// `x` rounded to `n` decimal places, halves away from zero.
double RoundToDecimals(double x, uint32_t n);

}  // namespace zarnex

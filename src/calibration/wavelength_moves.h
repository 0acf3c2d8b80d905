// Working in wavelengths through the caller's calibration table: a move in
// two stages, each waited out by polling the controller, and the read-back.
#pragma once

#include <cstdint>

namespace zarnex {

// See ZARN_SetWavelength and ZARN_GetWavelength.
int16_t SetWavelength(int32_t port, uint16_t node, double wavelength, const int32_t *table);
double GetWavelength(int32_t port, uint16_t node, const int32_t *table);

}  // namespace zarnex

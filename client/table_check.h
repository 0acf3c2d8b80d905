// Whether a calibration table can be used, before anything converts or moves
// through it, and what is said when it cannot: the check and its words that
// the tool, the Tango server and the Python package share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "zarnexlib.h"

namespace zarnex::client {

using Table = std::array<int32_t, ZARN_TABLE_ENTRIES>;

// The most by which neighbouring table entries may differ, upwards and
// downwards, in position units: the interpolation's increments are signed
// 16-bit numbers.
inline constexpr int64_t kLargestStepUp = 33098;
inline constexpr int64_t kLargestStepDown = 33100;

// The wavelength of table entry k.
inline constexpr double GridWavelength(size_t k) {
    return ZARN_LOWEST_WAVELENGTH + ZARN_WAVELENGTH_STEP * static_cast<double>(k);
}

// The first fault of `table` as the conversions see it, or empty: the
// magnitudes must increase strictly (the read-back searches them in order),
// and neighbouring entries may differ by at most what the interpolation's
// signed 16-bit increments hold.
std::string TableFault(const Table &table);

// "the calibration table from SOURCE cannot be used: FAULT; HINT". `source`
// names where the table came from ("file instrument.table", "the
// controller"); `hint` is what the user may do about it.
std::string TableRefusal(const std::string &source, const std::string &fault, const std::string &hint);

// What is said when a table with `fault` is used all the same, as `wayOut`
// ("--force-table", "force_table=True") asks.
std::string TableForced(const std::string &source, const std::string &fault, const std::string &wayOut);

// The hints of a refusal: "WAY_OUT uses it anyway"; for a table from the
// controller, that it read the same twice (so the controller holds it, and
// `wayOut` may use it) or otherwise (a spoiled listing, which nothing may
// use).
std::string WayOutHint(const std::string &wayOut);
std::string ReadTheSameHint(const std::string &wayOut);
std::string ReadOtherwiseHint();

}  // namespace zarnex::client

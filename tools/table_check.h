// What the tool checks in a calibration table before it converts through it,
// and what it says when a conversion falls outside the table: one check and
// one warning for every command.
#pragma once

#include <cstdint>
#include <string>

#include "formats/table_file.h"

namespace zarnex::tool {

// The first fault of `table` as the conversions see it, or empty: the
// magnitudes must increase strictly (the read-back searches them in order),
// and neighbouring entries may differ by at most what the interpolation's
// signed 16-bit increments hold.
std::string TableFault(const formats::TableFileValues &table);

// Refuses (a Failure naming the first bad entry) a table with a fault, or,
// with `force`, warns about it on standard error. `source` names where it
// came from ("file instrument.table", "the controller"); `hint` is what the
// user may do about it, appended to the refusal.
void CheckTable(const formats::TableFileValues &table, const std::string &source, bool force, const std::string &hint);

// Warns on standard error when `wavelength`, the read-back of `position`
// through `table`, is one of the two answers for a position outside the
// table (190.0 below it, 1010.0 above it). `note` is added to the warning.
void WarnIfOutsideTable(double wavelength, int32_t position, const formats::TableFileValues &table, const std::string &note);

}  // namespace zarnex::tool

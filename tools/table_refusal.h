// The table check as the tool says it: a table with a fault ends the command,
// or, as --force-table asks, is used with a warning on standard error; and a
// conversion that falls outside the table is said there too.
#pragma once

#include <cstdint>
#include <string>

#include "client/table_check.h"

namespace zarnex::tool {

// The tool's way out of a refusal.
inline constexpr char kForceTable[] = "--force-table";

// Throws a Failure for a table with a fault (client::TableFault), or, with
// `force`, warns about it on standard error. `source` names where it came
// from ("file instrument.table", "the controller"); `hint` is what the user
// may do about it, appended to the refusal.
void CheckTable(const client::Table &table, const std::string &source, bool force, const std::string &hint);

// Warns on standard error when `wavelength`, the read-back of `position`
// through `table`, is one of the two answers for a position outside the
// table (190.0 below it, 1010.0 above it). `note` is added to the warning.
void WarnIfOutsideTable(double wavelength, int32_t position, const client::Table &table, const std::string &note);

}  // namespace zarnex::tool

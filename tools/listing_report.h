// The controller's program listing as the tool shows it and reports on it:
// the library answers only a code when it refuses a listing, and the tool
// says what the listing held.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zarnex::tool {

// The listing's lines end with a carriage return (or CR LF), which a
// terminal shows as one line written over and over: each becomes a line end.
std::string ForTerminal(const std::string &listing);

// Line `n` of the listing as the library splits it: at carriage returns, a
// run of them counting as one and those at the start skipped.
std::string ListingLine(const std::string &listing, size_t n);

// The identifier a device-data read is given beforehand: a read that leaves
// it as it is read no identifier line.
inline constexpr int32_t kIdentifierNotRead = INT32_MIN;

// Why the controller is not recognised, from what it sent, for the failure
// `result` of ZARN_GetDeviceData: "ZARN_GetDeviceData answered -2: ...".
// `spoiled` says how many reads were spoiled ("all 3 reads were spoiled"),
// when the failure ends reads that did not agree.
std::string DeviceDataFailure(int16_t result, const std::string &listing, int32_t identifier,
                              const std::string &spoiled);

}  // namespace zarnex::tool

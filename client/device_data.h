// Reading the device data until two reads agree. Noise on the line can spoil
// a listing as it arrives, and then it reads differently each time: what two
// reads in a row agree on is what the controller holds.
//
// The rule: a read that may be a spoiled listing is always read again: a
// table that fails the check (spoiled, or the controller's own table?), and
// a listing that does not read although its identifier is an instrument's
// (-3: one of its data lines does not read). With `confirmEvery` every read
// is, before anything is taken (a server that moves by the table for as long
// as it runs). Otherwise a read stands alone: a table that passes (unless the
// table read just before failed the check: then it must read the same
// twice), or a first read's refusal. Two successful reads in a row agree
// when their identifiers and tables are the same; a refusal agrees with
// nothing, and refusals of one code in every read are the controller's
// answer, unless they are spoiled listings. At most `mostReads` reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/table_check.h"

namespace zarnex::client {

// One ZARN_GetDeviceData: its result and what it filled in.
struct DeviceDataRead {
    int16_t result = 0;
    int32_t identifier = 0;
    Table table{};
};

struct DeviceDataRule {
    int mostReads = 2;
    bool confirmEvery = false;
};

enum class DeviceDataVerdict {
    kTaken,       // the last read's table passes the check
    kTableFault,  // read the same twice, but the table fails the check: the controller holds it so
    kRefused,     // the library refused the data: the last read's result
    kSpoiled,     // the reads did not agree
};

struct DeviceData {
    DeviceDataVerdict verdict = DeviceDataVerdict::kSpoiled;
    std::vector<DeviceDataRead> reads;  // every read, in order; the verdict is the last one's
    std::string fault;                  // kTableFault, and kSpoiled after a first table that fails: the check's words
    int spoiled = 0;                    // kSpoiled: the reads refused or whose table failed the check
};

// "all 3 reads were spoiled", "2 of 3 reads were spoiled".
std::string ReadsSpoiled(int spoiled, int reads);

// Reads through `read` (the caller's ZARN_GetDeviceData, which may throw to
// end it) as the rule says.
DeviceData ReadDeviceData(const std::function<DeviceDataRead()> &read, const DeviceDataRule &rule);

}  // namespace zarnex::client

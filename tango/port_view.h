// What the port's thread last read and did, as the device shows it: its
// state and status, and each value read, with nothing where a value has not
// been read (or no longer holds, after a fault).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/limits.h"
#include "client/table_check.h"

namespace zarnex::tango_server {

enum class PortState { kInit, kOn, kMoving, kFault };

// The device data read from the controller.
struct DeviceData {
    int32_t identifier = 0;
    client::Table table{};
};

// The positions a raw move may go to, both included.
struct PositionLimits {
    int32_t lowest = 0;
    int32_t highest = 0;
    bool operator==(const PositionLimits &other) const = default;
};

struct PortView {
    PortState state = PortState::kInit;
    std::string status;
    std::optional<int32_t> position;
    std::optional<double> wavelength;  // nm, the read-back of `position` through the table
    std::optional<bool> reached;
    std::optional<bool> homingActive;
    std::optional<DeviceData> deviceData;
    std::optional<PositionLimits> limits;  // once the device data is read
    // Counts the times the position was read afresh at rest with nothing
    // asked of the motor (the open's end, the homing run's end): the set
    // points a panel shows follow it then.
    uint64_t settled = 0;
};

// Whether `wavelength`, as the library reads it back, is no wavelength: the
// 190.0 of a position below the table, or the 1010.0 of one above it.
inline bool OutsideTable(double wavelength) { return !client::WavelengthInRange(wavelength); }

}  // namespace zarnex::tango_server

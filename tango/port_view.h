// What the port's thread last read and did, as the device shows it: its
// state and status, and each value read, with nothing where a value has not
// been read (or no longer holds, after a fault).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/table_check.h"

namespace zarnex::tango_server {

enum class PortState { kInit, kOn, kMoving, kFault };

// The device data read from the controller.
struct DeviceData {
    int32_t identifier = 0;
    client::Table table{};
};

struct PortView {
    PortState state = PortState::kInit;
    std::string status;
    std::optional<int32_t> position;
    std::optional<double> wavelength;  // nm, the read-back of `position` through the table
    std::optional<bool> reached;
    std::optional<bool> homingActive;
    std::optional<DeviceData> deviceData;
};

}  // namespace zarnex::tango_server

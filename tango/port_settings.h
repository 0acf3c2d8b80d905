// How the device reaches its instrument, from its properties, with the
// defaults of each.
#pragma once

#include <cstdint>
#include <string>

#include "client/wait.h"

namespace zarnex::tango_server {

struct PortSettings {
    std::string serialPort;  // as ZARN_OpenConnection takes it; empty: the property is missing
    uint16_t node = 1;
    uint32_t refreshPeriodMs = 1000;  // 0: the idle device reads nothing
    double moveTimeoutS = client::kDefaultMotionTimeoutS;
    std::string propertyFault;  // a property that could not be taken, in words; empty when all are good
};

}  // namespace zarnex::tango_server

// How the device reaches its instrument, from its properties, with the
// defaults of each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "client/wait.h"

namespace zarnex::tango_server {

// Where the properties come from, which says what mends a wrong one.
enum class PropertySource {
    kDatabase,      // a Tango database: Init reads them again
    kFileDatabase,  // a -file= database, read at the server's start only
    kNone,          // -nodb: there are none
};

struct PortSettings {
    std::string serialPort;  // as ZARN_OpenConnection takes it
    uint16_t node = 1;
    uint32_t refreshPeriodMs = 1000;  // 0: the idle device reads nothing
    double moveTimeoutS = client::kDefaultMotionTimeoutS;
    // The limits of a raw move, when given; otherwise the table's (PositionLimits).
    std::optional<int32_t> positionMinimum;
    std::optional<int32_t> positionMaximum;
    PropertySource source = PropertySource::kDatabase;
    std::string propertyFault;  // a property that could not be taken, in words; empty when all are good
};

// What mends a property that is wrong, as Status says it.
inline std::string PropertyRemedy(PropertySource source) {
    switch (source) {
    case PropertySource::kDatabase: return "correct it in the database; Init reads the properties again";
    case PropertySource::kFileDatabase:
        return "correct the file and start the server again (the server reads its file database at its start "
               "only, and Init does not read it again)";
    case PropertySource::kNone: return "start the server with a database or a -file= database";
    }
    return {};
}

}  // namespace zarnex::tango_server

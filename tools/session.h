// The port a command works on: a serial port by name, or the simulated
// controller started in this process on a pseudo-terminal of its own.
#pragma once

#include <cstdint>
#include <string>

#include "sim/table_file.h"

namespace zarnex::sim {
class Simulator;
}

namespace zarnex::tool {

struct Connection {
    std::string port;  // as ZARN_OpenConnection takes it
    bool simulate = false;
    uint16_t node = 1;
};

// An open port for the length of one command; closed on the way out.
class Session {
public:
    explicit Session(const Connection &connection, const sim::Simulator *simulator);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    int32_t Port() const { return port_; }
    uint16_t Node() const { return node_; }

    // The instrument's calibration table: from `tableFile` when one is given,
    // otherwise read from the controller (identifier checks and all).
    TableFileValues Table(const std::string &tableFile);

    // Reads the device data; the listing the library echoes to standard
    // output reaches it only with `showListing`.
    void ReadDeviceData(TableFileValues &table, int32_t &identifier, bool showListing);

private:
    int32_t port_;
    uint16_t node_;
};

}  // namespace zarnex::tool

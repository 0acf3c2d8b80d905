// How a command reaches the instrument: a serial port by name, or the
// simulated controller started in this process on a pseudo-terminal of its
// own, and the controller's node.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace zarnex::tool {

class Session;
class StopControl;

struct Connection {
    std::string port;        // as ZARN_OpenConnection takes it
    bool simulate = false;   // --sim
    std::string simOptions;  // zarnex-sim's options for --sim
    uint16_t node = 1;
};

// Adds --port, --sim, --sim-options and --node to `app`, whose commands
// take them after the command's name as well.
void AddConnectionOptions(CLI::App &app, Connection &connection);

// Throws a UsageError for options that exclude each other (--port and
// --sim) or that need another (--sim-options needs --sim). Checked here
// rather than by the parser, so that the help does not repeat it on every
// option.
void CheckConnection(const Connection &connection);

// Runs `command` on the instrument: starts the simulated controller when
// asked for, opens the port and closes it again on every way out, and stops
// the controller afterwards.
void RunOnInstrument(const Connection &connection, StopControl &stop, const std::function<void(Session &)> &command);

}  // namespace zarnex::tool

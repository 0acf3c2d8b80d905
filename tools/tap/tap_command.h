// zarnex tap: a transparent tap on the instrument's serial line, for seeing
// every byte that the measuring application and the controller exchange.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace zarnex::tool {

struct Connection;
class StopControl;

struct TapOptions {
    std::string port;       // the instrument's port, as ZARN_OpenConnection takes it
    std::string link;       // also make this symbolic link to the tap's device
    std::string traceFile;  // write the trace here
};

// Registers the `tap` subcommand with its options on `app`.
CLI::App *AddTapCommand(CLI::App &app, TapOptions &options);

// Runs the tap until `stop` has seen SIGINT or SIGTERM; answers the exit
// status. The port may
// also come from the tool's own --port. Throws the tool's UsageError and
// Failure.
int Tap(TapOptions options, const Connection &connection, StopControl &stop);

}  // namespace zarnex::tool

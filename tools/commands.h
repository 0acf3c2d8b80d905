// The tool's commands. Each stands in a file of its own, with the function
// that adds it to the application (Add...Command) and what it runs. A command
// that works on the instrument runs against an open session and writes its
// results to standard output, progress to standard error; a failure throws.
// Between library calls each stops when a stop signal has come (Interrupted).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "connection.h"
#include "session.h"
#include "zarnexlib.h"

namespace CLI {
class App;
}

namespace zarnex::tool {

// A usage error found after parsing: exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What every command is given: how to reach the instrument and the stop
// control; and the exit status of a command that ends without a failure
// but not cleanly (convert with a value refused).
struct ToolContext {
    Connection connection;
    StopControl &stop;
    int status = 0;
};

// How long the tool lets a motion or a homing run take before it gives up,
// in seconds.
inline constexpr double kDefaultMotionTimeoutS = 600.0;

// The wavelengths the library moves to, and the largest node number it
// moves on.
inline constexpr double kLowestWavelength = ZARN_LOWEST_WAVELENGTH;
inline constexpr double kHighestWavelength = ZARN_HIGHEST_WAVELENGTH;
inline constexpr uint16_t kHighestWavelengthNode = 255;

// The identifiers the library accepts as an instrument's.
inline constexpr int32_t kLowestIdentifier = 65610000;
inline constexpr int32_t kHighestIdentifier = 65619999;

// The wavelength of table entry k.
inline constexpr double GridWavelength(size_t k) {
    return ZARN_LOWEST_WAVELENGTH + ZARN_WAVELENGTH_STEP * static_cast<double>(k);
}

void AddInfoCommand(CLI::App &app, ToolContext &context);
void AddHomeCommand(CLI::App &app, ToolContext &context);
void AddGotoCommand(CLI::App &app, ToolContext &context);
void AddWhereCommand(CLI::App &app, ToolContext &context);
void AddPositionCommand(CLI::App &app, ToolContext &context);
void AddMoveCommand(CLI::App &app, ToolContext &context);
void AddStatusCommand(CLI::App &app, ToolContext &context);
void AddScanCommand(CLI::App &app, ToolContext &context);
void AddConvertCommand(CLI::App &app, ToolContext &context);
void AddDemoCommand(CLI::App &app, ToolContext &context);
void AddTapCommand(CLI::App &app, ToolContext &context);

// What the demo runs of the other commands.
void Home(Session &session, double timeoutS);
void Status(Session &session);

}  // namespace zarnex::tool

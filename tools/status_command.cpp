/*
 * Asks the controller for its two state flags and prints them as yes or no, either on a session
 * the caller already has or through a subcommand that gets its session from RunOnInstrument.
 */
#include "status_command.h"

#include <iostream>

#include <CLI/CLI.hpp>

#include "client/hearing.h"
#include "command_options.h"
#include "commands.h"
#include "zarnexlib.h"

namespace zarnex::tool {

void Status(Session &session) {
    // Made before the two queries and checked after both, ahead of any output: a lost line or a
    // silent controller throws there, so neither flag is printed.
    const client::Reading reading(session.Controller());
    const bool reached = session.Controller().reached();
    const bool homing = session.Controller().homingActive();
    session.CheckReading(reading.Check());
    std::cout << "position reached: " << (reached ? "yes" : "no") << "\n"
              << "homing active: " << (homing ? "yes" : "no") << "\n";
}

void AddStatusCommand(CLI::App &app, ToolContext &context) {
    auto *command = app.add_subcommand("status", "show whether the position is reached and homing active");
    command->footer(kInstrumentFooter);
    // Runs while the command line is parsed, after this function has returned; `context` is
    // captured by reference and must still exist then.
    command->callback(
        [&context] { RunOnInstrument(context.connection, context.stop, [](Session &session) { Status(session); }); });
}

}  // namespace zarnex::tool

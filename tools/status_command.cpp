#include "status_command.h"

#include <iostream>

#include <CLI/CLI.hpp>

#include "command_options.h"
#include "commands.h"
#include "zarnexlib.h"

namespace zarnex::tool {

void Status(Session &session) {
    const int32_t reached = ZARN_PositionReached(session.Port(), session.Node());
    const int32_t homing = ZARN_HomingRunActive(session.Port(), session.Node());
    std::cout << "position reached: " << (reached == 1 ? "yes" : "no") << "\n"
              << "homing active: " << (homing == 1 ? "yes" : "no") << "\n";
}

void AddStatusCommand(CLI::App &app, ToolContext &context) {
    auto *command = app.add_subcommand("status", "show whether the position is reached and homing active");
    command->footer(kInstrumentFooter);
    command->callback(
        [&context] { RunOnInstrument(context.connection, context.stop, [](Session &session) { Status(session); }); });
}

}  // namespace zarnex::tool

// position: the raw motor position as the controller reports it.
#include <iostream>

#include <CLI/CLI.hpp>

#include "command_options.h"
#include "commands.h"
#include "zarnexlib.h"

namespace zarnex::tool {

void AddPositionCommand(CLI::App &app, ToolContext &context) {
    auto *command = app.add_subcommand(
        "position", "read the raw motor position (a controller that does not answer reads as 0)");
    command->footer(kInstrumentFooter);
    command->callback([&context] {
        RunOnInstrument(context.connection, context.stop, [](Session &session) {
            std::cout << ZARN_GetPosition(session.Port(), session.Node()) << "\n";
        });
    });
}

}  // namespace zarnex::tool

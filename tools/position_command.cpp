// position: the raw motor position as the controller reports it.
#include <iostream>

#include <CLI/CLI.hpp>

#include "client/hearing.h"
#include "command_options.h"
#include "commands.h"
#include "zarnexlib.h"

namespace zarnex::tool {

void AddPositionCommand(CLI::App &app, ToolContext &context) {
    auto *command = app.add_subcommand(
        "position", "read the raw motor position (a controller that does not answer fails)");
    command->footer(kInstrumentFooter);
    command->callback([&context] {
        RunOnInstrument(context.connection, context.stop, [](Session &session) {
            // The order matters: the reading is set up before the position is queried and checked
            // after it.
            const client::Reading reading(session.Controller());
            const int32_t position = session.Controller().position();
            // Checked before printing, so that a reading refused here with an exception never
            // reaches standard output as if it were a position.
            session.CheckReading(reading.Check());
            std::cout << position << "\n";
        });
    });
}

}  // namespace zarnex::tool

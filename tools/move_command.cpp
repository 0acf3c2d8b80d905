// move: a raw motor position, with --wait waited out and read back.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "client/wait.h"
#include "command_options.h"
#include "commands.h"
#include "errors.h"
#include "formats/number_options.h"
#include "motion_wait.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

// Defaults that stand when the command line leaves an option out; the parser writes into these
// fields.
struct MoveOptions {
    int32_t position = 0;
    bool wait = false;
    double timeoutS = client::kDefaultMotionTimeoutS;
};

// Without `wait` nothing is printed and success means only that the send was not refused. With it,
// the position read back is printed, and a mismatch throws before any output.
void Move(Session &session, int32_t position, bool wait, double timeoutS) {
    if (!wait) {
        CheckStarted(session, "ZARN_SetPosition", ZARN_SetPosition(session.Port(), session.Node(), position));
        return;
    }
    std::cout << MoveAndWait(session, position, timeoutS) << "\n";
}

}  // namespace

void AddMoveCommand(CLI::App &app, ToolContext &context) {
    // Shared with the callback, which runs after this function has returned; the parser also keeps
    // references to the fields.
    auto options = std::make_shared<MoveOptions>();
    auto *command = app.add_subcommand("move", "move to a raw motor position");
    // The bounds are those of int32_t, so 2147483648 is refused while parsing, before the port is
    // opened.
    command->add_option("POSITION", options->position, "position, a signed 32-bit number")
        ->required()
        ->check(formats::WholeNumber(INT32_MIN, INT32_MAX));
    command->add_flag("--wait", options->wait,
                      "wait until the position is reached, and check the position read back (without it, the "
                      "command only sends the move: whether the controller answers is not checked)");
    AddTimeoutOption(*command, options->timeoutS, "the move");
    command->footer(kInstrumentFooter);
    command->callback([options, &context] {
        RunOnInstrument(context.connection, context.stop, [&](Session &session) {
            Move(session, options->position, options->wait, options->timeoutS);
        });
    });
}

}  // namespace zarnex::tool

/*
 * Runs the homing sequence through the client library and turns its outcome into a printed
 * position or an exception. The command and the demo share the same function, which works on a
 * session that is already open. Progress goes through a display that lasts as long as the run.
 */
#include "home_command.h"

#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "client/homing.h"
#include "client/wait.h"
#include "command_options.h"
#include "commands.h"
#include "motion_wait.h"

namespace zarnex::tool {

void Home(Session &session, double timeoutS) {
    const StageDisplay display;
    client::MotionChecks checks = StageChecks(session, display, "homing run", "after starting the homing run");
    // The run has ended when its position is read: nothing is left to stop.
    checks.afterRead = {};
    const client::HomingRun run = client::Home(session.Controller(), client::SystemPacing(), timeoutS, checks);
    // The position counts only for a run that ended; the other outcomes leave through
    // ThrowMotionEnd, before anything is reported as done.
    if (run.end != client::MotionEnd::kEnded) {
        ThrowMotionEnd(session, run.end, display, "homing run", timeoutS, "ZARN_RunReferenceSequence", run.sent);
    }
    display.Done("homing run");
    std::cout << "homed, position " << run.position << "\n";
}

void AddHomeCommand(CLI::App &app, ToolContext &context) {
    // Shared because the parser writes the value and the callback reads it after this function has
    // returned.
    auto timeoutS = std::make_shared<double>(client::kDefaultMotionTimeoutS);
    auto *command = app.add_subcommand(
        "home", "run the homing sequence and wait until it ends; fails unless the run is seen active once");
    AddTimeoutOption(*command, *timeoutS, "the homing run");
    command->footer(kInstrumentFooter);
    command->callback([timeoutS, &context] {
        RunOnInstrument(context.connection, context.stop, [&](Session &session) { Home(session, *timeoutS); });
    });
}

}  // namespace zarnex::tool

// home: the controller's homing run, waited out and seen to happen.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "command_options.h"
#include "commands.h"
#include "motion_wait.h"
#include "results.h"
#include "zarnexlib.h"

namespace zarnex::tool {

void Home(Session &session, double timeoutS) {
    Check("ZARN_RunReferenceSequence", ZARN_RunReferenceSequence(session.Port(), session.Node()));
    session.CheckStop("after starting the homing run");
    PauseForMoveAnswer();
    const StageDisplay display;
    bool seen = false;
    WaitFor(session, display, "homing run", timeoutS, [&] {
        const bool active = ZARN_HomingRunActive(session.Port(), session.Node()) == 1;
        if (!active && !seen) {
            display.Clear();
            throw Failure(kHomingNeverSeen);
        }
        seen = seen || active;
        return !active;
    });
    display.Done("homing run");
    const int32_t position = ZARN_GetPosition(session.Port(), session.Node());
    std::cout << "homed, position " << position << "\n";
}

void AddHomeCommand(CLI::App &app, ToolContext &context) {
    auto timeoutS = std::make_shared<double>(kDefaultMotionTimeoutS);
    auto *command = app.add_subcommand(
        "home", "run the homing sequence and wait until it ends; fails unless the run is seen active once");
    AddTimeoutOption(*command, *timeoutS, "the homing run");
    command->footer(kInstrumentFooter);
    command->callback([timeoutS, &context] {
        RunOnInstrument(context.connection, context.stop, [&](Session &session) { Home(session, *timeoutS); });
    });
}

}  // namespace zarnex::tool

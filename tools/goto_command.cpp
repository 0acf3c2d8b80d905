// goto: a wavelength, approached from above with raw moves the tool can
// show and stop, reached with the library's own wavelength move, and read
// back.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "client/limits.h"
#include "client/wait.h"
#include "command_options.h"
#include "commands.h"
#include "errors.h"
#include "formats/number_options.h"
#include "motion_wait.h"
#include "number_text.h"
#include "wavelength_move.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

struct GotoOptions {
    double wavelength = 0;
    TableChoice table;
    double timeoutS = client::kDefaultMotionTimeoutS;
};

void Goto(Session &session, double wavelength, const CalibrationTable &table, double timeoutS) {
    const std::string name = FormatWavelength(wavelength);
    const int32_t target = Target(table, wavelength);
    const int64_t approach = int64_t{target} + client::kApproachOffset;
    if (approach > INT32_MAX) {
        throw Failure("the approach to " + name + " lies beyond the largest position, " + std::to_string(INT32_MAX));
    }
    // The approach is made here, with the raw exports, so that it can be shown
    // and stopped; the library's wavelength move then finds the motor there,
    // ends its own approach at once and makes the final move from above.
    const client::Pacing pacing = client::SystemPacing();
    const client::Clock::time_point start = pacing.now();
    const StageDisplay display;
    CheckStarted(session, "ZARN_SetPosition",
                 ZARN_SetPosition(session.Port(), session.Node(), static_cast<int32_t>(approach)));
    session.CheckStop("after starting the approach to " + name);
    PauseForMoveAnswer();
    WaitFor(session, display, "approach", timeoutS, session.Controller().reached);
    display.Show("final move");
    SetWavelength(session, "final move", wavelength, table, timeoutS - client::SecondsSince(pacing, start));
    session.CheckStop("after the move to " + name);
    const ReadBack read = CheckedReadBack(session, "goto " + name, "after the move to " + name, table, wavelength,
                                          timeoutS - client::SecondsSince(pacing, start));
    display.Done("goto " + name);
    std::cout << FormatWavelength(read.wavelength) << "\n";
}

}  // namespace

void AddGotoCommand(CLI::App &app, ToolContext &context) {
    auto options = std::make_shared<GotoOptions>();
    auto *command = app.add_subcommand(
        "goto", "move to a wavelength (approach from " + std::to_string(ZARN_APPROACH_OFFSET) +
                    " above, then the final move) and check the position");
    command->add_option("WAVELENGTH", options->wavelength, "wavelength in nm, 200.0 to 1000.0")
        ->required()
        ->check(formats::DecimalNumber());
    AddTableOptions(*command, options->table, true);
    AddTimeoutOption(*command, options->timeoutS, "the move");
    command->footer(kInstrumentFooter);
    command->callback([options, &context] {
        // Refused before the port is opened, the table read or anything moved.
        CheckWavelength("goto:", options->wavelength);
        CheckWavelengthNode(context.connection.node);
        RunOnInstrument(context.connection, context.stop, [&](Session &session) {
            Goto(session, options->wavelength, session.Table(options->table), options->timeoutS);
        });
    });
}

}  // namespace zarnex::tool

// The library's whole job in one run: what `make demo` shows.
#include <iostream>

#include <CLI/CLI.hpp>

#include "client/table_check.h"
#include "client/wait.h"
#include "command_options.h"
#include "commands.h"
#include "errors.h"
#include "home_command.h"
#include "motion_wait.h"
#include "number_text.h"
#include "scan_command.h"
#include "status_command.h"
#include "wavelength_move.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

// Runs the stages in a fixed order on one session, and a failure in one ends the run by exception.
// The table read first serves the wavelength moves, the raw target and the scan, so it is read
// once.
void Demo(Session &session) {
    std::cout << "== Device data\n";
    const CalibrationTable table = session.Table(TableChoice{});
    std::cout << "instrument " << table.identifier << ", calibration table of " << table.values.size()
              << " positions:\n";
    // Every twentieth entry is shown: with 81 entries that is 0, 20, 40, 60 and 80, so both ends
    // of the table appear.
    for (size_t k = 0; k < table.values.size(); k += 20) {
        std::cout << "  " << FormatWavelength(client::GridWavelength(k)) << " -> " << table.values[k]
                  << "\n";
    }

    std::cout << "\n== Homing\n";
    // Homing comes before the first move because the moves go to absolute positions, which count
    // from the reference it finds.
    Home(session, client::kDefaultMotionTimeoutS);

    std::cout << "\n== Wavelength moves\n";
    bool tenthLost = false;
    for (const double w : {435.8, 546.1, 632.8}) {
        Check("ZARN_SetWavelength", ZARN_SetWavelength(session.Port(), session.Node(), w, table.values.data()));
        // A stop signal is looked for between the library calls, so one that came during the move
        // ends the demo before the read-back starts.
        session.CheckStop("after the move to " + FormatWavelength(w));
        const ReadBack read = CheckedReadBack(session, "move to " + FormatWavelength(w),
                                              "after the move to " + FormatWavelength(w), table, w,
                                              client::kDefaultMotionTimeoutS);
        // Compared exactly and kept once set: a single differing read-back among the three is
        // enough to print the explanation below the loop.
        tenthLost = tenthLost || read.wavelength != w;
        std::cout << "  set " << FormatWavelength(w) << ", read back " << FormatWavelength(read.wavelength)
                  << " at position " << read.position << "\n";
        session.CheckStop("after the move to " + FormatWavelength(w));
    }
    if (tenthLost) {
        std::cout << "  (a position rounds down on the way there and a tenth can be lost on the way back)\n";
    }

    // Entry 30 only supplies a starting point; with 12000 there the target is 12500, given as a
    // raw position with no wavelength conversion.
    const int32_t target = table.values[30] + 500;
    std::cout << "\n== Raw move to " << target << "\n";
    std::cout << "  reached, position " << MoveAndWait(session, target, client::kDefaultMotionTimeoutS) << "\n";
    Status(session);

    std::cout << "\n== Scan 500.0 to 510.0 in steps of 2.5\n";
    ScanOptions scan;
    scan.from = 500.0;
    scan.to = 510.0;
    // The step divides the range evenly, 10.0 / 2.5 = 4, so 510.0 itself falls on a step.
    scan.step = 2.5;
    Scan(session, scan, table);
}

}  // namespace

void AddDemoCommand(CLI::App &app, ToolContext &context) {
    auto *command = app.add_subcommand("demo", "device data, homing, a few moves and a short scan");
    command->footer(kInstrumentFooter);
    command->callback([&context] {
        // Checked before the port is opened, as goto does, so a refusal comes before anything is
        // read or moved.
        CheckWavelengthNode(context.connection.node);
        RunOnInstrument(context.connection, context.stop, Demo);
    });
}

}  // namespace zarnex::tool

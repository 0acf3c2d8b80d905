/*
 * Adds the options that commands share to a CLI11 command, and holds the help text on how
 * instrument commands fail and stop. The options are bound by reference: parsing writes into the
 * caller's variables, which must therefore outlive the parse.
 */
#include "command_options.h"

#include "formats/number_options.h"

namespace zarnex::tool {

const char kInstrumentFooter[] =
    "Works on the instrument at --port PORT, or on the simulated controller with --sim.\n"
    "Through the library, a controller that does not answer reads as position 0, not reached and no homing run "
    "active, and so does a line that is gone. The tool looks at the line after every poll and before any result, "
    "tells a silent controller by the exchange's timing and by what it answers, and fails with \"the line to PORT "
    "is gone\" or \"no answer from the controller on PORT, node N\"; it checks what it moves too (positions read "
    "back against their targets, a homing run seen active).\n"
    "SIGINT or SIGTERM stops at the next point between two library calls, keeps what was measured, closes "
    "the port and exits with 128 + the signal; a second one stops at once. The motor may still be moving "
    "then: the controller has no stop command.";

void AddForceTableFlag(CLI::App &command, TableChoice &table) {
    command.add_flag("--force-table", table.force,
                     "use a table that fails the check (magnitudes increasing, steps within 33098 up and 33100 "
                     "down), with a warning");
}

void AddTableOptions(CLI::App &command, TableChoice &table, bool fromController) {
    auto *file = command.add_option("--table", table.file,
                                    fromController ? "calibration table file (default: read from the controller)"
                                                   : "calibration table file");
    // Parsing fails here if the path names no existing file; what the file holds is not looked at
    // yet.
    file->check(CLI::ExistingFile);
    // With no controller to read a table from, leaving out --table is a parse error.
    if (!fromController) file->required();
    AddForceTableFlag(command, table);
}

void AddTimeoutOption(CLI::App &command, double &timeoutS, const std::string &what) {
    // The help shows as default the value timeoutS holds at this call, so the caller must set it
    // beforehand.
    command.add_option("--timeout", timeoutS, "seconds " + what + " may take at most")
        ->check(formats::NumberAboveZero())
        ->capture_default_str();
}

}  // namespace zarnex::tool

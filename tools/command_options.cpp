#include "command_options.h"

#include "formats/number_options.h"

namespace zarnex::tool {

const char kInstrumentFooter[] =
    "Works on the instrument at --port PORT, or on the simulated controller with --sim.\n"
    "A controller that does not answer cannot always be told from a real answer through the library: its "
    "position reads as 0, its status as not reached and no homing run active. The tool checks what it can "
    "(positions read back against their targets, a homing run seen active) and says so when a check fails.\n"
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
    file->check(CLI::ExistingFile);
    if (!fromController) file->required();
    AddForceTableFlag(command, table);
}

void AddTimeoutOption(CLI::App &command, double &timeoutS, const std::string &what) {
    command.add_option("--timeout", timeoutS, "seconds " + what + " may take at most")
        ->check(formats::NumberAboveZero())
        ->capture_default_str();
}

}  // namespace zarnex::tool

// zarnex: the instrument from the shell, through the library's ten exports.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "results.h"
#include "session.h"
#include "formats/number_options.h"
#include "sim/simulator.h"
#include "stop.h"
#include "tap/tap_command.h"

namespace {

using namespace zarnex::tool;

constexpr int kFailedCall = 1;
constexpr int kUsageError = 2;

// What the commands that work on the instrument have in common, at the end
// of each one's help.
constexpr char kInstrumentFooter[] =
    "Works on the instrument at --port PORT, or on the simulated controller with --sim.\n"
    "A controller that does not answer cannot always be told from a real answer through the library: its "
    "position reads as 0, its status as not reached and no homing run active. The tool checks what it can "
    "(positions read back against their targets, a homing run seen active) and says so when a check fails.\n"
    "SIGINT or SIGTERM stops at the next point between two library calls, keeps what was measured, closes "
    "the port and exits with 128 + the signal; a second one stops at once. The motor may still be moving "
    "then: the controller has no stop command.";
constexpr char kConvertFooter[] =
    "Works offline, on the table file alone, with the library's own conversions; opens no port. The table is "
    "checked as before a move.";

// The in-process controller: the simulator's own options, parsed from the
// text given to --sim-options; it answers the node the tool addresses unless
// told otherwise.
std::unique_ptr<zarnex::sim::Simulator> StartSimulator(const std::string &simOptions, uint16_t node) {
    zarnex::sim::Options options;
    options.node = node;
    CLI::App parser("simulator options", "--sim-options");
    zarnex::sim::AddOptions(parser, options);
    try {
        parser.parse(simOptions, false);
    } catch (const CLI::ParseError &e) {
        throw UsageError(std::string("--sim-options: ") + e.what());
    }
    auto simulator = std::make_unique<zarnex::sim::Simulator>(options);
    std::string error;
    if (!simulator->Start(error)) throw Failure("the simulated controller did not start: " + error);
    return simulator;
}

// What the parser's complaint means to a user: a word where a command was
// expected is a command the tool does not know.
std::string UsageMessage(const CLI::App &app, const CLI::ParseError &e) {
    if (dynamic_cast<const CLI::RequiredError *>(&e) != nullptr && app.get_subcommands().empty()) {
        for (const std::string &word : app.remaining()) {
            if (!word.empty() && word[0] != '-') return "unknown command '" + word + "'";
        }
        return "a command is required";
    }
    return e.what();
}

}  // namespace

int main(int argc, char **argv) {
    // First, before any thread starts: every thread then leaves the stop
    // signals to the one that waits for them.
    StopControl stop;

    CLI::App app("Controls a Zarnex wavelength-scanning instrument through its motion controller.", "zarnex");
    app.require_subcommand(1);
    // The global options are taken after the command as well.
    app.fallthrough();
    app.set_version_flag("--version", "zarnex " ZARNEX_VERSION);
    app.footer(
        "Give --port PORT for an instrument on a serial port, or --sim for the simulated controller; convert "
        "needs neither. COMMAND --help says what a command uses.");

    const CLI::Validator wholeNode = zarnex::formats::WholeNumber(0, 65535);
    const CLI::Validator position32 = zarnex::formats::WholeNumber(INT32_MIN, INT32_MAX);
    const CLI::Validator milliseconds = zarnex::formats::WholeNumber(0, UINT32_MAX);
    const CLI::Validator number = zarnex::formats::DecimalNumber();
    const CLI::Validator seconds = zarnex::formats::NumberAboveZero();

    Connection connection;
    std::string simOptions;
    // --port and --sim exclude each other, and --sim-options needs --sim:
    // checked after parsing, so that the help does not repeat it on each.
    auto *portOption = app.add_option("--port", connection.port,
                                      "serial port: ttyUSB0, /dev/ttyUSB0, /dev/serial/by-id/...");
    app.add_flag("--sim", connection.simulate,
                 "start a simulated controller in this process and use it (instead of --port)");
    auto *simOptionsOption = app.add_option("--sim-options", simOptions,
                                            "options of the simulated controller, as zarnex-sim takes them (with --sim)");
    app.add_option("--node", connection.node, "the controller's node number")->check(wholeNode)->capture_default_str();

    double timeoutS = kDefaultMotionTimeoutS;
    TableChoice table;
    const auto addForceTable = [&](CLI::App *command) {
        command->add_flag("--force-table", table.force,
                          "use a table that fails the check (magnitudes increasing, steps within 33098 up and 33100 "
                          "down), with a warning");
    };
    const auto addTable = [&](CLI::App *command) {
        command->add_option("--table", table.file, "calibration table file (default: read from the controller)")
            ->check(CLI::ExistingFile);
        addForceTable(command);
    };
    const auto addTimeout = [&](CLI::App *command, const std::string &what) {
        command->add_option("--timeout", timeoutS, "seconds " + what + " may take at most")
            ->check(seconds)
            ->capture_default_str();
    };

    InfoOptions info;
    auto *infoCommand = app.add_subcommand("info", "show the device identifier and the calibration table");
    infoCommand->add_option("--save", info.saveFile, "write the table to this file");
    infoCommand->add_flag("--listing", info.listing, "also show the controller's program listing");

    auto *homeCommand = app.add_subcommand(
        "home", "run the homing sequence and wait until it ends; fails unless the run is seen active once");
    addTimeout(homeCommand, "the homing run");

    double wavelength = 0;
    auto *gotoCommand = app.add_subcommand(
        "goto", "move to a wavelength (approach from 1200 above, then the final move) and check the position");
    gotoCommand->add_option("WAVELENGTH", wavelength, "wavelength, 200.0 to 1000.0")->required()->check(number);
    addTable(gotoCommand);
    addTimeout(gotoCommand, "the move");

    auto *whereCommand = app.add_subcommand(
        "where", "read the current wavelength (190.0 below the table's range, 1010.0 above it)");
    addTable(whereCommand);

    auto *positionCommand = app.add_subcommand(
        "position", "read the raw motor position (a controller that does not answer reads as 0)");

    int32_t position = 0;
    bool wait = false;
    auto *moveCommand = app.add_subcommand("move", "move to a raw motor position");
    moveCommand->add_option("POSITION", position, "position, a signed 32-bit number")->required()->check(position32);
    moveCommand->add_flag("--wait", wait, "wait until the position is reached, and check the position read back");
    addTimeout(moveCommand, "the move");

    auto *statusCommand = app.add_subcommand("status", "show whether the position is reached and homing active");

    ScanOptions scan;
    auto *scanCommand = app.add_subcommand("scan", "step through wavelengths, checking each point read back");
    scanCommand->add_option("FROM", scan.from, "first wavelength")->required()->check(number);
    scanCommand->add_option("TO", scan.to, "last wavelength")->required()->check(number);
    scanCommand->add_option("STEP", scan.step, "step between wavelengths")->required()->check(number);
    scanCommand->add_option("--dwell", scan.dwellMs, "milliseconds to stay at each wavelength")->check(milliseconds);
    scanCommand->add_option("--csv", scan.csvFile, "also write the rows to this CSV file ('-': standard output)");
    scanCommand->add_flag("--yes", scan.yes, "run a scan of more than 10000 points");
    addTable(scanCommand);
    addTimeout(scanCommand, "each point's move");

    std::string direction;
    std::vector<std::string> values;
    auto *convertCommand = app.add_subcommand(
        "convert", "convert wavelengths to positions or back through a table file, with no port");
    convertCommand->add_option("--table", table.file, "calibration table file")->required()->check(CLI::ExistingFile);
    addForceTable(convertCommand);
    convertCommand->add_option("DIRECTION", direction, "to-position or to-wavelength")
        ->required()
        ->check(CLI::IsMember({"to-position", "to-wavelength"}));
    convertCommand->add_option("VALUES", values, "values to convert (default: one per line from standard input)");

    auto *demoCommand = app.add_subcommand("demo", "device data, homing, a few moves and a short scan");

    TapOptions tap;
    auto *tapCommand = AddTapCommand(app, tap);

    for (CLI::App *command : {infoCommand, homeCommand, gotoCommand, whereCommand, positionCommand, moveCommand,
                              statusCommand, scanCommand, demoCommand}) {
        command->footer(kInstrumentFooter);
    }
    convertCommand->footer(kConvertFooter);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::cerr << "zarnex: " << UsageMessage(app, e) << "\nRun with --help for more information.\n";
        return kUsageError;
    }

    try {
        if (portOption->count() > 0 && connection.simulate) throw UsageError("--port and --sim exclude each other");
        if (simOptionsOption->count() > 0 && !connection.simulate) throw UsageError("--sim-options needs --sim");
        if (convertCommand->parsed()) {
            return Convert(table, direction == "to-position", values) ? 0 : kFailedCall;
        }
        if (tapCommand->parsed()) return Tap(tap, connection, stop);
        if (!connection.simulate && connection.port.empty()) {
            throw UsageError("give --port PORT or --sim");
        }
        // Everything that can be refused is refused before the port is
        // opened, the table read or anything moved.
        if (gotoCommand->parsed()) CheckWavelength("goto:", wavelength);
        if (scanCommand->parsed()) {
            scan.timeoutS = timeoutS;
            CheckScan(scan);
        }
        if (gotoCommand->parsed() || scanCommand->parsed() || demoCommand->parsed()) {
            CheckWavelengthNode(connection.node);
        }
        std::unique_ptr<zarnex::sim::Simulator> simulator;
        if (connection.simulate) simulator = StartSimulator(simOptions, connection.node);
        Session session(connection, simulator.get(), stop);

        if (infoCommand->parsed()) Info(session, info);
        if (homeCommand->parsed()) Home(session, timeoutS);
        if (gotoCommand->parsed()) Goto(session, wavelength, session.Table(table), timeoutS);
        if (whereCommand->parsed()) Where(session, session.Table(table));
        if (positionCommand->parsed()) Position(session);
        if (moveCommand->parsed()) Move(session, position, wait, timeoutS);
        if (statusCommand->parsed()) Status(session);
        if (scanCommand->parsed()) Scan(session, scan, session.Table(table));
        if (demoCommand->parsed()) Demo(session);
        return 0;
    } catch (const UsageError &e) {
        std::cerr << "zarnex: " << e.what() << "\nRun with --help for more information.\n";
        return kUsageError;
    } catch (const Failure &e) {
        std::cerr << "zarnex: " << e.what() << "\n";
        return kFailedCall;
    } catch (const Interrupted &e) {
        std::cerr << "zarnex: interrupted " << e.what() << "; the port is closed, and " << kMayStillMove << "\n";
        return SignalStatus(stop.Signal());
    }
}

// zarnex: the instrument from the shell, through the library's ten exports.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "results.h"
#include "session.h"
#include "sim/simulator.h"
#include "tap/tap_command.h"

namespace {

using namespace zarnex::tool;

constexpr int kFailedCall = 1;
constexpr int kUsageError = 2;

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

}  // namespace

int main(int argc, char **argv) {
    CLI::App app("Controls a Zarnex wavelength-scanning instrument through its motion controller.", "zarnex");
    app.require_subcommand(1);
    app.footer("Give --port PORT for an instrument on a serial port, or --sim for the simulated controller.");

    Connection connection;
    std::string simOptions;
    auto *portOption = app.add_option("--port", connection.port,
                                      "serial port: ttyUSB0, /dev/ttyUSB0, /dev/serial/by-id/...");
    auto *simFlag = app.add_flag("--sim", connection.simulate,
                                 "start a simulated controller in this process and use it");
    portOption->excludes(simFlag);
    app.add_option("--sim-options", simOptions, "options of the simulated controller, as zarnex-sim takes them")
        ->needs(simFlag);
    app.add_option("--node", connection.node, "the controller's node number")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();

    double timeoutS = kDefaultMotionTimeoutS;
    std::string tableFile;
    const auto addTable = [&](CLI::App *command) {
        command->add_option("--table", tableFile, "calibration table file (default: read from the controller)")
            ->check(CLI::ExistingFile);
    };

    InfoOptions info;
    auto *infoCommand = app.add_subcommand("info", "show the device identifier and the calibration table");
    infoCommand->add_option("--save", info.saveFile, "write the table to this file");
    infoCommand->add_flag("--listing", info.listing, "also show the controller's program listing");

    auto *homeCommand = app.add_subcommand("home", "run the homing sequence and wait until it ends");
    homeCommand->add_option("--timeout", timeoutS, "seconds to wait at most")->capture_default_str();

    double wavelength = 0;
    auto *gotoCommand = app.add_subcommand("goto", "move to a wavelength");
    gotoCommand->add_option("NM", wavelength, "wavelength, 200.0 to 1000.0")->required();
    addTable(gotoCommand);

    auto *whereCommand = app.add_subcommand("where", "read the current wavelength");
    addTable(whereCommand);

    auto *positionCommand = app.add_subcommand("position", "read the raw motor position");

    int32_t position = 0;
    bool wait = false;
    auto *moveCommand = app.add_subcommand("move", "move to a raw motor position");
    moveCommand->add_option("POS", position, "position, a signed 32-bit number")->required();
    moveCommand->add_flag("--wait", wait, "wait until the position is reached");
    moveCommand->add_option("--timeout", timeoutS, "seconds to wait at most")->capture_default_str();

    auto *statusCommand = app.add_subcommand("status", "show whether the position is reached and homing active");

    ScanOptions scan;
    auto *scanCommand = app.add_subcommand("scan", "step through wavelengths, reading each back");
    scanCommand->add_option("FROM", scan.from, "first wavelength")->required();
    scanCommand->add_option("TO", scan.to, "last wavelength")->required();
    scanCommand->add_option("STEP", scan.step, "step between wavelengths")->required();
    scanCommand->add_option("--dwell", scan.dwellMs, "milliseconds to stay at each wavelength");
    scanCommand->add_option("--csv", scan.csvFile, "also write the rows to this CSV file");
    addTable(scanCommand);

    std::string direction;
    std::vector<std::string> values;
    auto *convertCommand = app.add_subcommand(
        "convert", "convert wavelengths to positions or back through a table file, with no port");
    convertCommand->add_option("--table", tableFile, "calibration table file")->required()->check(CLI::ExistingFile);
    convertCommand->add_option("DIRECTION", direction, "to-position or to-wavelength")
        ->required()
        ->check(CLI::IsMember({"to-position", "to-wavelength"}));
    convertCommand->add_option("VALUES", values, "values to convert (default: one per line from standard input)");

    auto *demoCommand = app.add_subcommand("demo", "device data, homing, a few moves and a short scan");

    TapOptions tap;
    auto *tapCommand = AddTapCommand(app, tap);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        app.exit(e);
        return kUsageError;
    }

    try {
        if (convertCommand->parsed()) {
            return Convert(tableFile, direction == "to-position", values) ? 0 : kFailedCall;
        }
        if (tapCommand->parsed()) return Tap(tap, connection);
        if (!connection.simulate && connection.port.empty()) {
            throw UsageError("give --port PORT or --sim");
        }
        if (scanCommand->parsed()) CheckScan(scan);
        std::unique_ptr<zarnex::sim::Simulator> simulator;
        if (connection.simulate) simulator = StartSimulator(simOptions, connection.node);
        Session session(connection, simulator.get());

        if (infoCommand->parsed()) Info(session, info);
        if (homeCommand->parsed()) Home(session, timeoutS);
        if (gotoCommand->parsed()) Goto(session, wavelength, session.Table(tableFile));
        if (whereCommand->parsed()) Where(session, session.Table(tableFile));
        if (positionCommand->parsed()) Position(session);
        if (moveCommand->parsed()) Move(session, position, wait, timeoutS);
        if (statusCommand->parsed()) Status(session);
        if (scanCommand->parsed()) Scan(session, scan, session.Table(tableFile));
        if (demoCommand->parsed()) Demo(session);
        return 0;
    } catch (const UsageError &e) {
        std::cerr << "zarnex: " << e.what() << "\nRun with --help for more information.\n";
        return kUsageError;
    } catch (const Failure &e) {
        std::cerr << "zarnex: " << e.what() << "\n";
        return kFailedCall;
    }
}

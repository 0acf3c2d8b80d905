/*
 * Turns the parsed connection options into an open session and runs one command on it. The options
 * land in a Connection that the caller keeps, are checked against each other after parsing, and
 * select either a named port or a simulator whose device path takes the port's place. From there
 * on a command sees a Session in both cases.
 */
#include "connection.h"

#include <memory>

#include <CLI/CLI.hpp>

#include "formats/number_options.h"
#include "errors.h"
#include "session.h"
#include "sim/simulator.h"

namespace zarnex::tool {

namespace {

// The in-process controller: the simulator's own options, parsed from the
// text given to --sim-options; it answers the node the tool addresses unless
// told otherwise.
std::unique_ptr<sim::Simulator> StartSimulator(const std::string &simOptions, uint16_t node) {
    sim::Options options;
    options.node = node;
    // A second parser, apart from the tool's own, reads the text, and false says that it starts
    // with an option rather than a program name.
    CLI::App parser("simulator options", "--sim-options");
    sim::AddOptions(parser, options);
    try {
        parser.parse(simOptions, false);
    } catch (const CLI::ParseError &e) {
        throw UsageError(std::string("--sim-options: ") + e.what());
    }
    auto simulator = std::make_unique<sim::Simulator>(options);
    std::string error;
    if (!simulator->Start(error)) throw Failure("the simulated controller did not start: " + error);
    return simulator;
}

}  // namespace

void AddConnectionOptions(CLI::App &app, Connection &connection) {
    app.add_option("--port", connection.port, "serial port: ttyUSB0, /dev/ttyUSB0, /dev/serial/by-id/...");
    app.add_flag("--sim", connection.simulate,
                 "start a simulated controller in this process and use it (instead of --port)");
    app.add_option("--sim-options", connection.simOptions,
                   "options of the simulated controller, as zarnex-sim takes them (with --sim)");
    app.add_option("--node", connection.node, "the controller's node number")
        ->check(formats::WholeNumber(0, 65535))
        ->capture_default_str();
}

// Having neither --port nor --sim passes here, since convert calls this too and opens no port;
// RunOnInstrument refuses that case itself.
void CheckConnection(const Connection &connection) {
    if (!connection.port.empty() && connection.simulate) throw UsageError("--port and --sim exclude each other");
    if (!connection.simOptions.empty() && !connection.simulate) throw UsageError("--sim-options needs --sim");
}

void RunOnInstrument(const Connection &connection, StopControl &stop, const std::function<void(Session &)> &command) {
    CheckConnection(connection);
    if (!connection.simulate && connection.port.empty()) throw UsageError("give --port PORT or --sim");
    // Stopped after the session has closed the port.
    std::unique_ptr<sim::Simulator> simulator;
    if (connection.simulate) simulator = StartSimulator(connection.simOptions, connection.node);
    Session session(simulator != nullptr ? simulator->DevicePath() : connection.port, connection.node, stop);
    command(session);
}

}  // namespace zarnex::tool

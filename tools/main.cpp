// zarnex: the instrument from the shell, through the library's ten exports.
#include <iostream>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "connection.h"
#include "errors.h"
#include "stop.h"

namespace {

using namespace zarnex::tool;

constexpr int kFailedCall = 1;
constexpr int kUsageError = 2;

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

int UsageFailure(const std::string &message) {
    std::cerr << "zarnex: " << message << "\nRun with --help for more information.\n";
    return kUsageError;
}

}  // namespace

int main(int argc, char **argv) {
    // First, before any thread starts: every thread then leaves the stop
    // signals to the one that waits for them.
    StopControl stop;
    ToolContext context{{}, stop};

    CLI::App app("Controls a Zarnex wavelength-scanning instrument through its motion controller.", "zarnex");
    app.require_subcommand(1);
    // The global options are taken after the command as well.
    app.fallthrough();
    app.set_version_flag("--version", "zarnex " ZARNEX_VERSION);
    app.footer(
        "Give --port PORT for an instrument on a serial port, or --sim for the simulated controller; convert "
        "needs neither. COMMAND --help says what a command uses.");
    AddConnectionOptions(app, context.connection);

    AddInfoCommand(app, context);
    AddHomeCommand(app, context);
    AddGotoCommand(app, context);
    AddWhereCommand(app, context);
    AddPositionCommand(app, context);
    AddMoveCommand(app, context);
    AddStatusCommand(app, context);
    AddScanCommand(app, context);
    AddConvertCommand(app, context);
    AddDemoCommand(app, context);
    AddTapCommand(app, context);

    // The command runs inside the parse, once every option is in.
    try {
        app.parse(argc, argv);
        return context.status;
    } catch (const CLI::Success &e) {  // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        return UsageFailure(UsageMessage(app, e));
    } catch (const UsageError &e) {
        return UsageFailure(e.what());
    } catch (const Failure &e) {
        std::cerr << "zarnex: " << e.what() << "\n";
        return kFailedCall;
    } catch (const Interrupted &e) {
        std::cerr << "zarnex: interrupted " << e.what() << "; the port is closed, and " << kMayStillMove << "\n";
        return SignalStatus(stop.Signal());
    }
}

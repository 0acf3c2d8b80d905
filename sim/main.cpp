// zarnex-sim: the instrument's motion controller, simulated on a
// pseudo-terminal. Prints the device's path as its first line of output and
// serves it until interrupted or, when asked to, until it hangs the line up.
// With --replay TRACE it serves a recorded session instead (sim/replay.h).
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <set>

#include "sim/replay.h"
#include "sim/simulator.h"

namespace {

// As the shell's own tools: 2 for a command line that cannot be used.
constexpr int kUsageError = 2;

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"Simulated motion controller of the Zarnex instrument, on a pseudo-terminal", "zarnex-sim"};
    app.set_version_flag("--version", "zarnex-sim " ZARNEX_VERSION);
    zarnex::sim::Options options;
    zarnex::sim::AddOptions(app, options);
    std::string replay;
    app.add_option("--replay", replay,
                   "Serve the controller's side of a session recorded by --trace or by zarnex tap --trace, "
                   "instead of the simulated controller (only --link and --trace go with it)")
        ->type_name("TRACE")->group("Replay");
    try {
        app.parse(argc, argv);
        if (app.count("--replay") > 0 && replay.empty()) {
            throw CLI::ValidationError("--replay", "needs the trace file to replay");
        }
        if (!replay.empty()) {
            // The trace holds all that the controller does.
            const std::set<std::string> withReplay = {"--replay", "--link", "--trace"};
            for (const CLI::Option *option : app.get_options()) {
                if (option->count() > 0 && withReplay.count(option->get_name()) == 0) {
                    throw CLI::ExcludesError(option->get_name() + " does not go with --replay: the trace holds what "
                                             "the controller does",
                                             CLI::ExitCodes::ExcludesError);
                }
            }
        }
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::fprintf(stderr, "zarnex-sim: %s\nRun with --help for more information.\n", e.what());
        return kUsageError;
    }

    // The signals are taken by the wait below; blocked before the serving
    // thread starts, so that it inherits the mask and never gets them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    if (!replay.empty()) {
        return zarnex::sim::RunReplay({replay, options.link, options.trace, options.traceFile}, stopSignals);
    }

    zarnex::sim::Simulator simulator(options);
    std::string error;
    if (!simulator.Start(error)) {
        std::fprintf(stderr, "zarnex-sim: %s\n", error.c_str());
        return 1;
    }
    std::cout << simulator.DevicePath() << std::endl;

    simulator.WaitForStopOrSignal(stopSignals);
    const bool hungUp = !simulator.Serving();
    simulator.Stop();
    if (hungUp) std::fprintf(stderr, "zarnex-sim: the line was hung up after %d command lines\n", options.hangupAfter);
    return 0;
}

// zarnex-sim: the instrument's motion controller, simulated on a
// pseudo-terminal. Prints the device's path as its first line of output and
// serves it until interrupted or, when asked to, until it hangs the line up.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "sim/simulator.h"

int main(int argc, char **argv) {
    CLI::App app{"Simulated motion controller of the Zarnex instrument, on a pseudo-terminal"};
    zarnex::sim::Options options;
    zarnex::sim::AddOptions(app, options);
    CLI11_PARSE(app, argc, argv);

    // The signals are taken by the wait below; blocked before the serving
    // thread starts, so that it inherits the mask and never gets them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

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

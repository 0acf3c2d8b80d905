// zarnex-sim --replay TRACE: the controller's side of a recorded session,
// served on a pseudo-terminal as the simulator serves its own, for the
// application to live the session again (sim/README.md).
#pragma once

#include <signal.h>

#include <string>

namespace zarnex::sim {

struct ReplayOptions {
    std::string traceFile;  // the recorded session
    std::string link;       // also make this symbolic link to the device, removed at the end
    bool trace = false;     // trace the replay itself...
    std::string traceOut;   // ...to this file; empty: on standard error
};

// Reads the trace, prints the device path as the first line on standard
// output and serves the replay until the session is over or one of
// `signals` arrives (the caller has blocked them). Answers the exit status:
// 0 when the application followed the trace to its end, 1 when it departed
// from it, was stopped short of its end, or the trace was refused (said on
// standard error, with nothing served).
int RunReplay(const ReplayOptions &options, const sigset_t &signals);

}  // namespace zarnex::sim

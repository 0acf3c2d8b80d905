#include "sim/replay.h"

#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "line/device_link.h"
#include "line/pty_line.h"
#include "line/trace.h"
#include "sim/replay_script.h"
#include "sim/replay_server.h"

namespace zarnex::sim {

namespace {

int Refused(const std::string &error) {
    std::fprintf(stderr, "zarnex-sim: %s\n", error.c_str());
    return 1;
}

// Whether both paths name one file: the replay's own trace must not empty
// the recording it replays.
bool SameFile(const std::string &a, const std::string &b) {
    struct stat first {}, second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

int RunReplay(const ReplayOptions &options, const sigset_t &signals) {
    // Everything that can be refused is, before the line and the link exist.
    ReplayScript script;
    std::string error;
    if (!ReadReplayScript(options.traceFile, script, error)) return Refused(error);
    if (!options.traceOut.empty() && SameFile(options.traceOut, options.traceFile)) {
        return Refused(line::EscapeBytes(options.traceOut) + ": the replay's own trace would overwrite the trace it "
                                                             "replays; give it a file of its own");
    }
    line::TraceFile traceFile;
    if (!options.traceOut.empty() && !traceFile.Open(options.traceOut, error)) return Refused(error);
    const int wakeFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (wakeFd < 0) return Refused(std::string("signalfd: ") + std::strerror(errno));

    line::PtyLine line;
    line::DeviceLink link;
    if (!line.Open(error) || (!options.link.empty() && !link.Create(options.link, line.SlavePath(), error))) {
        close(wakeFd);
        return Refused(error);
    }
    const line::Trace trace(options.trace, traceFile.IsOpen() ? traceFile.Sink() : nullptr, line::Clock::now());
    trace.Log(line::Clock::now(), "replaying " + script.name + " on " + line.SlavePath());
    std::cout << line.SlavePath() << std::endl;

    int status = 0;
    {
        ReplayServer server(script, line, trace);
        const ReplayServer::Outcome outcome = server.Run(wakeFd);
        const TraceFollower &follower = server.Follower();
        if (outcome == ReplayServer::Outcome::kDeparted) status = 1;
        if (outcome == ReplayServer::Outcome::kStopped) {
            // A stop hangs up the application's side, as the tap's does.
            trace.Log(line::Clock::now(), "stopped");
            if (follower.Departed()) {
                status = 1;
            } else if (!follower.AtEnd()) {
                std::fprintf(stderr, "zarnex-sim: stopped short of the trace's end: %s was still to come\n",
                             follower.Expected().c_str());
                status = 1;
            }
        }
    }
    // The application's side sees the line hang up; the device vanishes,
    // and the link with it.
    line.Close();
    link.Remove();
    close(wakeFd);
    return status;
}

}  // namespace zarnex::sim

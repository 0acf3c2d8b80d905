// Serves the controller on the master side of the pseudo-terminal: reads the
// commands that a peer writes to the slave, hands them to the controller and
// sends the replies at the line's pace, with the faults that the options ask
// for. Peers may come and go; the line waits for the next one.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "line/clock.h"
#include "line/pty_line.h"
#include "line/served_line.h"
#include "line/trace.h"
#include "sim/controller.h"
#include "sim/line_schedule.h"
#include "sim/options.h"

namespace zarnex::sim {

// Once the last command before a hang-up is answered, the line stays up this
// long after the reply's last byte, so that a reader that collects a reply
// by waiting for quiet (two polls 100 ms apart) still gets it: hanging up
// discards what the slave has not read.
inline constexpr std::chrono::milliseconds kHangupGrace{500};

class LineServer {
public:
    LineServer(const Options &options, line::PtyLine &line, const line::Trace &trace);

    // Serves until `wakeFd` becomes readable (answers false) or the line was
    // hung up after the set number of commands (answers true). The caller
    // closes the line.
    bool Run(int wakeFd);

private:
    void WaitForPeer(int wakeFd, TimePoint now);
    void Serve(int wakeFd);
    void ReadCommands(TimePoint now);
    void TakeCommand(const Exchange &exchange, TimePoint now);
    void SendDue(TimePoint now);
    void PeerLeft(TimePoint now);
    std::optional<TimePoint> NextEvent() const;
    char NextNoiseByte();

    const Options &options_;
    line::ServedLine line_;
    const line::Trace &trace_;
    Controller controller_;
    LineSchedule schedule_;

    bool stop_ = false;
    bool peer_ = false;           // some program has the slave open
    std::string unwritten_;       // due, but the slave's queue was full
    std::deque<std::pair<TimePoint, std::string>> replyNotes_;  // traced as they start
    std::optional<TimePoint> nextNoise_;
    std::uint32_t noiseState_ = 0x2545F491u;
    int commands_ = 0;
    bool lastCommandTaken_ = false;
    std::optional<TimePoint> hangupAt_;
};

}  // namespace zarnex::sim

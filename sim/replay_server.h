// Serves a replay on the master side of the pseudo-terminal: what the
// application writes goes to the trace follower, and what the follower
// schedules goes out at its time and at the line's pace, as the simulator's
// replies do. Peers may come and go, as in the recorded session.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "line/clock.h"
#include "line/pty_line.h"
#include "line/served_line.h"
#include "line/trace.h"
#include "sim/line_schedule.h"
#include "sim/replay_script.h"
#include "sim/trace_follower.h"

namespace zarnex::sim {

class ReplayServer {
public:
    ReplayServer(const ReplayScript &script, line::PtyLine &line, const line::Trace &trace);
    ReplayServer(const ReplayServer &) = delete;
    ReplayServer &operator=(const ReplayServer &) = delete;

    enum class Outcome {
        kFollowed,  // to the trace's end, and closed (or hung up, as recorded)
        kDeparted,  // and closed since
        kStopped,   // `wakeFd` became readable first
    };
    // Serves until the session is over or `wakeFd` becomes readable. A
    // departure is said on standard error as it happens. The caller closes
    // the line.
    Outcome Run(int wakeFd);
    const TraceFollower &Follower() const { return follower_; }

private:
    void WaitForPeer(int wakeFd, TimePoint now);
    void Serve(int wakeFd);
    void ReadFromPeer(TimePoint now);
    void PeerLeft(TimePoint now);
    void TakeScheduled(TimePoint now);
    void SendDue(TimePoint now);
    void DropEverything();
    std::optional<TimePoint> NextEvent() const;

    const ReplayScript &script_;
    line::ServedLine line_;
    const line::Trace &trace_;
    TraceFollower follower_;
    LineSchedule schedule_;

    bool stop_ = false;
    bool peer_ = false;
    // A recorded hang-up that has come: its line in the trace, and when the
    // line is hung up, once what was sent before it is out.
    std::optional<int> hangUpLine_;
    std::optional<TimePoint> hangUpAt_;
    bool hangUpWaited_ = false;  // it came with bytes still to send
    bool departureSaid_ = false;
    // Scheduled by the follower and not yet due; equal times keep their order.
    std::multimap<TimePoint, ReplaySend> scheduled_;
    std::string unwritten_;  // due, but the slave's queue was full
    std::deque<std::pair<TimePoint, std::string>> sendNotes_;  // traced as they start
};

}  // namespace zarnex::sim

// Follows a recorded session as an application lives it again: the replay's
// whole judgement, on time points it is given, so that tests run it without
// waiting.
//
// The application's bytes are matched in order against what the trace holds
// it sent, on the byte stream (however the trace or the application split
// it). Each time they complete the next recorded step, what the controller
// sent after that step is scheduled at its recorded delay from the moment
// the step's first byte came, as the trace stamps an entry. An
// application that polls a little more or less often than the recorded one
// is followed all the same:
// - a status or position query asked again in a run of polls (status and
//   position queries with no other command between), where the trace holds
//   something else, is answered as it was answered last in that run;
// - recorded repeats of queries asked already in their run, which the
//   application leaves out, are passed over.
// Anything else departs from the trace: that is said once, and from then on
// nothing is sent.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "line/clock.h"
#include "sim/replay_script.h"

namespace zarnex::sim {

using line::TimePoint;

struct ReplaySend {
    TimePoint due;
    ScriptSend::Kind kind = ScriptSend::Kind::kBytes;
    std::string bytes;
    std::size_t line = 0;
};

class TraceFollower {
public:
    // Follows `script`, which must outlive it.
    explicit TraceFollower(const ReplayScript &script);
    explicit TraceFollower(const ReplayScript &&) = delete;

    // What the application did, at `now`.
    void Opened(TimePoint now);
    void Received(std::string_view bytes, TimePoint now);
    // What was scheduled and not yet taken is dropped with the line.
    void Closed();

    // What has been scheduled since the last call, in the order scheduled.
    std::vector<ReplaySend> TakeSends();

    // "TRACE:LINE: departure: expected <- 1LA47161\r, came <- 1LA50322\rM\r",
    // once the application has departed; empty until then.
    const std::string &Departure() const { return departure_; }
    bool Departed() const { return !departure_.empty(); }
    // Nothing more of the application's is in the trace.
    bool AtEnd() const;
    // The session is over: closed after the trace's end or after a departure.
    bool Finished() const { return finished_; }
    // What the trace expects next, with its place: "TRACE:LINE: <- 1POS\r".
    std::string Expected() const;

private:
    // Schedules what followed `step`, counted `from` the moment it began.
    void Follow(std::size_t step, TimePoint from);
    // Takes `count` bytes off the front of what was received; answers when
    // the first of them came.
    TimePoint Consume(std::size_t count);
    void Schedule(const ScriptStep &step, TimePoint from, bool repliesOnly);
    std::size_t PastRepeats(std::size_t step) const;
    void PassOver(std::size_t step);
    void Depart(const std::string &came);
    std::string ExpectedText() const;
    std::size_t ExpectedLine() const;

    const ReplayScript &script_;
    std::size_t next_ = 0;    // the next step to follow
    std::string received_;    // the application's bytes not yet matched
    // When they came: each piece's end in `received_` and its time.
    std::vector<std::pair<std::size_t, TimePoint>> arrivals_;
    // The last step of each query in the current run of polls, followed or
    // passed over: what a query asked again is answered with.
    std::vector<std::pair<std::string, std::size_t>> runAnswers_;
    std::vector<ReplaySend> sends_;
    std::string departure_;
    bool finished_ = false;
};

}  // namespace zarnex::sim

/*
 * Judges by value and duration whether a query was answered, and keeps what follows from it. The
 * wrappers made by Listening time their queries and hand Heard's verdict to Hearing::Record;
 * Reading and CheckAnswering go through Confirm, which probes with the same wrapped controller, so
 * that its probes land in the same Hearing. A heard count that has risen since it was noted is the
 * sign of an answer.
 */
#include "client/hearing.h"

namespace zarnex::client {

namespace {

// The command exchange's polls, as the library makes them: the wait for a
// reply's first byte, and for quiet input.
constexpr milliseconds kFirstBytePoll{25};
constexpr int kFirstBytePolls = 5;
constexpr int kQuietPolls = 2;

// A query with `pauses` of its own: answered at the soonest after one
// first-byte poll, silent after all five.
constexpr QueryTiming Timing(milliseconds pauses) {
    return {pauses + kFirstBytePoll + kQuietPolls * kQuietPoll,
            pauses + kFirstBytePolls * kFirstBytePoll + kQuietPolls * kQuietPoll};
}

// The cast drops fractions: 325.9 ms counts as 325, so a full silent wait never reads as shorter
// than silence.
milliseconds Since(const Pacing &pacing, Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(pacing.now() - start);
}

}  // namespace

QueryTiming TimingOf(Query query) {
    switch (query) {
    case Query::kPosition: return Timing(milliseconds{0});           // 225 ms, 325 ms silent
    case Query::kReached: return Timing(milliseconds{30});           // 255 ms, 355 ms silent
    case Query::kHomingActive: return Timing(milliseconds{100 + 30});  // 355 ms, 455 ms silent
    }
    return Timing(milliseconds{0});
}

// For position 0, 225 to 324 ms is heard, 325 to 424 proves nothing, and 425 or more is heard
// again; below 225 nothing was heard.
bool Heard(Query query, bool valueSpeaks, milliseconds took) {
    const QueryTiming timing = TimingOf(query);
    return valueSpeaks || (took >= timing.answeredAtLeast && took < timing.silent) ||
           took >= timing.silent + kQuietPoll;
}

Hearing::Hearing(const Pacing &pacing) : pacing_(pacing), lastHeardAt_(pacing.now()) {}

void Hearing::Record(bool heard) {
    lastHeard_ = heard;
    if (!heard) return;
    ++heardCount_;
    lastHeardAt_ = pacing_.now();
    unheardProbes_ = 0;
}

bool Hearing::ProbeDue() const { return Since(pacing_, lastHeardAt_) >= kProbeAfter; }

// Relies on `listening` recording here, since `lastHeard_` is read after each query. Two unheard
// queries count as one probe.
void Hearing::Probe(const Controller &listening) {
    listening.position();
    if (!lastHeard_) listening.reached();
    if (!lastHeard_) ++unheardProbes_;
}

// Time alone would not do: a caller that asked nothing for a while has not met silence.
bool Hearing::Silent() const { return unheardProbes_ >= kLeastProbes && Since(pacing_, lastHeardAt_) >= kSilence; }

Controller Listening(const Controller &controller, const Pacing &pacing, Hearing &hearing) {
    Controller listening = controller;
    listening.position = [controller, pacing, &hearing] {
        const Clock::time_point start = pacing.now();
        const int32_t position = controller.position();
        hearing.Record(Heard(Query::kPosition, position != 0, Since(pacing, start)));
        return position;
    };
    listening.reached = [controller, pacing, &hearing] {
        const Clock::time_point start = pacing.now();
        const bool reached = controller.reached();
        hearing.Record(Heard(Query::kReached, reached, Since(pacing, start)));
        return reached;
    };
    listening.homingActive = [controller, pacing, &hearing] {
        const Clock::time_point start = pacing.now();
        const bool active = controller.homingActive();
        hearing.Record(Heard(Query::kHomingActive, active, Since(pacing, start)));
        return active;
    };
    listening.wavelength = [controller, pacing, &hearing](const Table &table) {
        const Clock::time_point start = pacing.now();
        const double wavelength = controller.wavelength(table);
        // The value is given no say, so timing alone decides.
        hearing.Record(Heard(Query::kPosition, false, Since(pacing, start)));
        return wavelength;
    };
    return listening;
}

namespace {

ReadingEnd Confirm(const Controller &watched, bool heard) {
    if (Gone(watched)) return ReadingEnd::kLineGone;
    if (watched.hearing == nullptr || heard) return ReadingEnd::kHeard;
    Hearing &hearing = *watched.hearing;
    const int before = hearing.HeardCount();
    // A silent probe lasts 325 + 355 = 680 ms, so straight after an answer the fourth passes
    // kSilence, at 2720 ms. The cap ends the loop when queries return too quickly for that.
    for (int probe = 0; probe < kMostProbes && !hearing.Silent(); ++probe) {
        hearing.Probe(watched);
        if (Gone(watched)) return ReadingEnd::kLineGone;
        if (hearing.HeardCount() != before) return ReadingEnd::kHeard;
    }
    return ReadingEnd::kNoAnswer;
}

}  // namespace

Reading::Reading(const Controller &watched)
    : watched_(watched), heardBefore_(watched.hearing != nullptr ? watched.hearing->HeardCount() : 0) {}

ReadingEnd Reading::Check() const {
    return Confirm(watched_, watched_.hearing != nullptr && watched_.hearing->HeardCount() != heardBefore_);
}

ReadingEnd CheckAnswering(const Controller &watched) {
    // The count is needed besides the clock, which starts at construction: a new Hearing has no
    // probe due although nothing was heard.
    return Confirm(watched, watched.hearing != nullptr && watched.hearing->HeardCount() > 0 &&
                                !watched.hearing->ProbeDue());
}

}  // namespace zarnex::client

// Telling a silent controller from one that answers "not yet".
//
// The status exports answer 0 both for "not reached" (or "no homing run")
// and for no answer at all, and the position export answers 0 for position
// 0 and for no answer. Two things tell them apart, without a word sent
// besides the library's own queries:
//
// - The value: a position other than 0, "reached" and "homing active" are
//   answers; silence gives none of them.
// - The exchange's own timing. A query waits for the reply's first byte in
//   five polls of 25 ms, returning after the poll that saw one, and then for
//   quiet input in polls of 100 ms until two in a row see the same count.
//   Silence therefore takes exactly its pauses, five first-byte polls and two
//   quiet polls (TimingOf below). A query that ends sooner saw a first byte
//   before the fifth poll; one that takes a quiet poll longer saw the count
//   change between two polls. Both heard the controller. A query that ends
//   sooner still than an answered one can (a send that failed, a count that
//   could not be read) heard nothing.
//
// A reply that begins just before the fifth first-byte poll, or between it
// and the first quiet poll, takes exactly as long as silence (a controller
// that answers 100 to 250 ms late does so every time), and its value may be
// 0: such a reading proves nothing either way. So a reading that proves
// nothing is followed by others (the position above all, which moves while
// the motor runs), and the controller is taken as silent only when nothing
// has been heard for kSilence, with at least kLeastProbes probes.
//
// Sleeps may last longer than asked on a loaded machine, never shorter: an
// overlong silent query can read as heard, which only delays the verdict by
// one poll; an answered one is never taken for silence on timing alone.
#pragma once

#include <chrono>
#include <cstdint>

#include "client/controller.h"
#include "client/wait.h"

namespace zarnex::client {

using std::chrono::milliseconds;

// The queries whose answers may be silence.
enum class Query {
    kPosition,      // "%dPOS\r": no pause
    kReached,       // "%dGST\r": 30 ms after the question
    kHomingActive,  // "%dGAST\r": 100 ms before it, 30 ms after
};

// How long a query lasts: answered at the soonest (its pauses, one
// first-byte poll and two quiet polls), and silent (its pauses, five
// first-byte polls and two quiet polls).
struct QueryTiming {
    milliseconds answeredAtLeast;
    milliseconds silent;
};
QueryTiming TimingOf(Query query);

// One more quiet poll than silence takes: a query at least this much longer
// than silence saw its input count change.
inline constexpr milliseconds kQuietPoll{100};

// Whether a query that lasted `took` heard the controller; `valueSpeaks`
// when its value is one that silence cannot give.
bool Heard(Query query, bool valueSpeaks, milliseconds took);

// How long nothing may be heard before each poll of a wait is followed by a
// probe; and how long, with how many probes, before the controller is taken
// as silent.
inline constexpr milliseconds kProbeAfter{1000};
inline constexpr milliseconds kSilence{2500};
inline constexpr int kLeastProbes = 2;

// What has been heard of the controller, on the caller's clock.
class Hearing {
public:
    explicit Hearing(const Pacing &pacing);

    // A query that heard the controller, or not.
    void Record(bool heard);
    // Whether the last query heard the controller.
    bool LastHeard() const { return lastHeard_; }
    // How many queries have heard the controller.
    int HeardCount() const { return heardCount_; }
    // Whether it is time to probe, at the next poll of a wait.
    bool ProbeDue() const;
    // A probe through `listening` (recording here): the position, and the
    // status when the position proved nothing.
    void Probe(const Controller &listening);
    // Whether the controller is taken as silent: nothing heard for
    // kSilence, with at least kLeastProbes probes.
    bool Silent() const;

private:
    Pacing pacing_;
    Clock::time_point lastHeardAt_;
    int unheardProbes_ = 0;
    int heardCount_ = 0;
    bool lastHeard_ = false;
};

// `controller` with every query timed on `pacing` and recorded in `hearing`,
// which outlives it. The wavelength read is a position query.
Controller Listening(const Controller &controller, const Pacing &pacing, Hearing &hearing);

// How a reading through a watched controller (Watched) stands, checked
// before it is shown.
enum class ReadingEnd {
    kHeard,     // the controller answered it
    kLineGone,  // the line is gone
    kNoAnswer,  // the controller is silent
};

// A reading of one or more queries, from its start to its check. The check
// answers kHeard when the controller was heard during the reading;
// otherwise it is probed until it is heard or taken as silent, kMostProbes
// at most. The line is looked at first and after every probe. A controller
// that is not watched is taken as heard.
inline constexpr int kMostProbes = 8;
class Reading {
public:
    explicit Reading(const Controller &watched);
    ReadingEnd Check() const;

private:
    const Controller &watched_;
    int heardBefore_;
};

// Before a library call that waits with no look at the line or the
// controller (ZARN_SetWavelength): when nothing has been heard yet, or for
// kProbeAfter, whether the controller answers, as a Reading's check finds
// it.
ReadingEnd CheckAnswering(const Controller &watched);

}  // namespace zarnex::client

// Waiting for the controller: the pause after a move, and polls paced by the
// library's own poll interval, bounded by a time-out. The clock and the sleep
// are the caller's, so that a test runs a wait on a clock of its own and a
// server can cut a pause short when it ends.
#pragma once

#include <chrono>
#include <functional>

namespace zarnex::client {

using Clock = std::chrono::steady_clock;

// How long a motion or a homing run may take before its caller gives up, by
// default, in seconds.
inline constexpr double kDefaultMotionTimeoutS = 600.0;

// The longest a caller waits for the library's own wavelength move, in
// seconds. The move polls the status for as long as the controller does not
// report the position reached, and before every poll after the 600th of a
// stage it shows its "Timeout" message, which waits for Enter where the
// process runs in the foreground of a terminal. Each poll lasts at least
// 255 ms, so the message comes no sooner than 153 s into a stage: a caller
// that lets go of the call by this bound never sees it.
inline constexpr double kLongestLibraryMoveS = 150.0;

// How long the controller's answer to a move or a homing start may take to
// arrive, as the library's own wavelength moves allow for it. The library
// leaves that answer unread: one still on its way when the next status query
// drops the waiting input would be read as that query's status.
inline constexpr std::chrono::milliseconds kMoveAnswerPause{80};

// The shortest pass of a wait: the interval at which the library polls the
// input while it waits for a reply. A status query whose question cannot be
// sent (a line that has died) returns at once, and a wait must not spin.
inline constexpr std::chrono::milliseconds kLeastPollInterval{100};

// The caller's clock and sleep. `sleep` answers false when it was cut short
// because the caller is ending; the wait then ends too.
struct Pacing {
    std::function<Clock::time_point()> now;
    std::function<bool(std::chrono::milliseconds)> sleep;
};

// The steady clock, and a sleep of the calling thread that is never cut short.
Pacing SystemPacing();

double SecondsSince(const Pacing &pacing, Clock::time_point start);

enum class WaitEnd {
    kDone,      // the awaited answer came
    kTimedOut,  // `timeoutS` passed first
    kCutShort,  // the caller is ending
    kLineGone,  // a watched controller's line is gone
    kNoAnswer,  // a watched controller is silent
};

// Polls `done` until it answers true. A pass that took less than
// kLeastPollInterval sleeps the rest of it. After every poll (and its
// pause), `afterPoll` runs, when given: the caller's own check (a stop
// signal, the line still there), which may throw to end the wait, and its
// display. Then the wait ends when `done` answered true, or once more than
// `timeoutS` seconds have passed since it began.
WaitEnd WaitFor(const Pacing &pacing, double timeoutS, const std::function<bool()> &done,
                const std::function<void()> &afterPoll = {});

struct Controller;

// WaitFor, polling through `controller`. A watched one (Watched) also ends
// the wait when its line is gone, seen after every poll, or when it is taken
// as silent: once nothing has been heard for a while, each poll probes it
// as well (hearing.h).
WaitEnd WaitOn(const Controller &controller, const Pacing &pacing, double timeoutS,
               const std::function<bool()> &done, const std::function<void()> &afterPoll = {});

// Sleeps kMoveAnswerPause, between a move or a homing start and the first
// status query; answers false when cut short.
bool PauseForMoveAnswer(const Pacing &pacing);

}  // namespace zarnex::client

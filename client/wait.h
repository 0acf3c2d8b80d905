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
};

// Polls `done` until it answers true. A pass that took less than
// kLeastPollInterval sleeps the rest of it. After every poll (and its
// pause), `afterPoll` runs, when given: the caller's own check (a stop
// signal, the line still there), which may throw to end the wait, and its
// display. Then the wait ends when `done` answered true, or once more than
// `timeoutS` seconds have passed since it began.
WaitEnd WaitFor(const Pacing &pacing, double timeoutS, const std::function<bool()> &done,
                const std::function<void()> &afterPoll = {});

// Sleeps kMoveAnswerPause, between a move or a homing start and the first
// status query; answers false when cut short.
bool PauseForMoveAnswer(const Pacing &pacing);

}  // namespace zarnex::client

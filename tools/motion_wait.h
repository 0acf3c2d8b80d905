// Waiting for the controller from the tool: pauses, polls and their display,
// and the raw move waited out, shared by the raw moves, the homing run and
// the wavelength moves.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "session.h"

namespace zarnex::tool {

using Clock = std::chrono::steady_clock;

// How long the controller's answer to a move or a homing start may take to
// arrive, as the library's own wavelength moves allow for it.
inline constexpr std::chrono::milliseconds kMoveAnswerPause{80};

// The shortest pass of a wait: the interval at which the library polls the
// input while it waits for a reply.
inline constexpr std::chrono::milliseconds kLeastPollInterval{100};

double SecondsSince(Clock::time_point start);

// The stage of a wait and the time since the display was made, on standard
// error when it is a terminal; nothing otherwise.
class StageDisplay {
public:
    StageDisplay();
    void Show(const std::string &stage) const;
    void Done(const std::string &what) const;
    void Clear() const;

private:
    bool terminal_;
    Clock::time_point start_;
};

// Sleeps for kMoveAnswerPause.
void PauseForMoveAnswer();

// Polls `done` until it answers true, showing `stage`; throws a Failure
// after `timeoutS` seconds and Interrupted on a stop signal.
void WaitFor(Session &session, const StageDisplay &display, const std::string &stage, double timeoutS,
             const std::function<bool()> &done);

// Throws a Failure naming both numbers and the likely causes unless the
// position read back is the target.
void CheckReadBack(const std::string &what, int32_t read, int64_t target);

// Moves, waits until the controller reports the position reached and
// answers the position read back, which must be the target (else a Failure).
int32_t MoveAndWait(Session &session, int32_t position, double timeoutS);

}  // namespace zarnex::tool

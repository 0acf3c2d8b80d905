// The client's waits and motions as the tool runs them: on the system's
// clock, with the stop signal checked and the stage shown between the
// library's calls, and every end that is not a result a Failure in the
// tool's words. Shared by the raw moves, the homing run and the wavelength
// moves.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/motion.h"
#include "session.h"
#include "stage_display.h"

namespace zarnex::tool {

// The checks of a motion's `stage` ("move", "homing run", "final move"):
// after every poll, a stop signal ends it ("during the STAGE") and the stage
// is shown; after the send and every read-back, a stop signal ends it with
// `progress`.
client::MotionChecks StageChecks(Session &session, const StageDisplay &display, const std::string &stage,
                                 const std::string &progress);

// Throws the Failure for a motion of `stage` that ended as `end` (neither
// kEnded nor a read-back mismatch): not sent (`call` answered `result`),
// never seen, the line gone, no answer, timed out after `timeoutS`.
[[noreturn]] void ThrowMotionEnd(const Session &session, client::MotionEnd end, const StageDisplay &display,
                                 const std::string &stage, double timeoutS, const char *call, int32_t result);

// Polls `done` until it answers true, showing `stage`; throws a Failure
// after `timeoutS` seconds, on a line gone and on a silent controller, and
// Interrupted on a stop signal.
void WaitFor(Session &session, const StageDisplay &display, const std::string &stage, double timeoutS,
             const std::function<bool()> &done);

// Checks the answer of a command that starts a motion: a command that could
// not be sent on a line that is gone is the line's failure.
void CheckStarted(const Session &session, const char *call, int32_t result);

// Sleeps for client::kMoveAnswerPause.
void PauseForMoveAnswer();

// Moves, waits until the controller reports the position reached and
// answers the position read back, which must be the target (else a Failure).
int32_t MoveAndWait(Session &session, int32_t position, double timeoutS);

}  // namespace zarnex::tool

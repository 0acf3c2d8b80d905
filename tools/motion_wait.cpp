/*
 * Runs the client's waits and moves for a command and turns every end that is no success into a
 * Failure. StageChecks supplies the callbacks that look for the stop signal and redraw the stage;
 * WaitFor and MoveAndWait hand them to the client, then pass a bad end to ThrowMotionEnd, which
 * picks the words.
 */
#include "motion_wait.h"

#include "client/fill.h"
#include "client/raw_move.h"
#include "client/results.h"
#include "client/texts.h"
#include "errors.h"
#include "number_text.h"

namespace zarnex::tool {

// The returned callbacks refer to `session` and `display`, so both must outlive them; `stage` and
// `progress` are copied because callers pass temporaries.
client::MotionChecks StageChecks(Session &session, const StageDisplay &display, const std::string &stage,
                                 const std::string &progress) {
    return {
        [&session, progress] { session.CheckStop(progress); },
        [&session, &display, stage] {
            session.CheckStop("during the " + stage);
            display.Show(stage);
        },
        [&session, progress](client::ReadBackQuery) { session.CheckStop(progress); },
    };
}

void ThrowMotionEnd(const Session &session, client::MotionEnd end, const StageDisplay &display,
                    const std::string &stage, double timeoutS, const char *call, int32_t result) {
    display.Clear();
    switch (end) {
    case client::MotionEnd::kNotSent:
        // A command that could not be sent, on a line that is gone.
        if (client::Gone(session.Controller())) throw Failure(session.LineGone());
        throw Failure(client::Answered(call, result));
    case client::MotionEnd::kNeverSeen: throw Failure(client::kHomingNeverSeen);
    case client::MotionEnd::kLineGone: throw Failure(session.LineGone());
    case client::MotionEnd::kNoAnswer: throw Failure(session.NoAnswer() + "; " + kMayStillMove);
    // An end not listed above is worded as a time-out, so callers must sort out success and a
    // read-back mismatch before calling.
    default: break;
    }
    // Timed out; the system's clock never cuts a pause short.
    const std::string what = "the " + stage;
    // A "move" with a limit of 5.0 s fills in "the move" and "5".
    throw Failure(client::Fill(client::kWaitTimedOut, {{"what", what}, {"seconds", FormatSeconds(timeoutS)}}) + "; " +
                  kMayStillMove);
}

void WaitFor(Session &session, const StageDisplay &display, const std::string &stage, double timeoutS,
             const std::function<bool()> &done) {
    // Only the poll callback is taken from the checks, so the empty progress text is never shown.
    const client::WaitEnd end = client::WaitOn(session.Controller(), client::SystemPacing(), timeoutS, done,
                                               StageChecks(session, display, stage, "").afterPoll);
    if (end != client::WaitEnd::kDone) ThrowMotionEnd(session, client::EndOf(end), display, stage, timeoutS, "", 0);
}

void CheckStarted(const Session &session, const char *call, int32_t result) {
    // Tested before Check, which would otherwise report the call's code instead of the lost line.
    if (result != 1 && client::Gone(session.Controller())) throw Failure(session.LineGone());
    Check(call, result);
}

void PauseForMoveAnswer() { client::PauseForMoveAnswer(client::SystemPacing()); }

int32_t MoveAndWait(Session &session, int32_t position, double timeoutS) {
    const StageDisplay display;
    client::MotionChecks checks =
        StageChecks(session, display, "move", "after starting the move to " + std::to_string(position));
    // The move has ended when its position is read: nothing is left to stop.
    checks.afterRead = {};
    const client::RawMove move =
        client::MoveAndWait(session.Controller(), client::SystemPacing(), position, timeoutS, checks);
    // Handled here because the motion did end: the stage is closed as done, and only the position
    // is at fault.
    if (move.end == client::MotionEnd::kNotAtTarget) {
        display.Done("move");
        throw Failure(client::PositionMismatch("move " + std::to_string(position), move.position, position));
    }
    if (move.end != client::MotionEnd::kEnded) {
        // `move.sent` matters only for a move that was not sent, where it is quoted as the call's
        // answer.
        ThrowMotionEnd(session, move.end, display, "move", timeoutS, "ZARN_SetPosition", move.sent);
    }
    display.Done("move");
    return move.position;
}

}  // namespace zarnex::tool

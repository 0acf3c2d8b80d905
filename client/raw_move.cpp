/*
 * Runs a raw move in stages, each entered only while `end` is still kEnded; a return before the
 * read-back leaves `position` at 0.
 */
#include "client/raw_move.h"

namespace zarnex::client {

RawMove MoveAndWait(const Controller &controller, const Pacing &pacing, int32_t target, double timeoutS,
                    const MotionChecks &checks) {
    RawMove move;
    move.sent = controller.moveTo(target);
    move.end = Started(move.sent, pacing, checks);
    if (move.end != MotionEnd::kEnded) return move;
    move.end = EndOf(WaitOn(controller, pacing, timeoutS, controller.reached, checks.afterPoll));
    if (move.end != MotionEnd::kEnded) return move;
    move.position = controller.position();
    if (checks.afterRead) checks.afterRead(ReadBackQuery::kPosition);
    // Checked before the comparison: a dead line reads as position 0, which would match a target
    // of 0.
    if (Gone(controller)) {
        move.end = MotionEnd::kLineGone;
    } else if (move.position != target) {
        move.end = MotionEnd::kNotAtTarget;
    }
    return move;
}

}  // namespace zarnex::client

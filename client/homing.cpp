#include "client/homing.h"

namespace zarnex::client {

HomingRun Home(const Controller &controller, const Pacing &pacing, double timeoutS, const MotionChecks &checks) {
    HomingRun run;
    run.sent = controller.startHoming();
    run.end = Started(run.sent, pacing, checks);
    if (run.end != MotionEnd::kEnded) return run;
    bool seen = false;
    bool neverSeen = false;
    const WaitEnd wait = WaitFor(
        pacing, timeoutS,
        [&] {
            const bool active = controller.homingActive();
            neverSeen = !active && !seen;
            seen = seen || active;
            return !active;
        },
        checks.afterPoll);
    run.end = neverSeen ? MotionEnd::kNeverSeen : EndOf(wait);
    if (run.end != MotionEnd::kEnded) return run;
    run.position = controller.position();
    if (checks.afterRead) checks.afterRead(ReadBackQuery::kPosition);
    return run;
}

}  // namespace zarnex::client

#include "client/homing.h"

#include "client/hearing.h"

namespace zarnex::client {

namespace {

bool NotActiveHeard(const Controller &controller) {
    if (controller.hearing == nullptr || controller.hearing->LastHeard()) return true;
    controller.reached();
    return controller.hearing->LastHeard();
}

}  // namespace

HomingRun Home(const Controller &controller, const Pacing &pacing, double timeoutS, const MotionChecks &checks) {
    HomingRun run;
    run.sent = controller.startHoming();
    run.end = Started(run.sent, pacing, checks);
    if (run.end != MotionEnd::kEnded) return run;
    bool seen = false;
    bool neverSeen = false;
    const WaitEnd wait = WaitOn(
        controller, pacing, timeoutS,
        [&] {
            if (controller.homingActive()) {
                seen = true;
                return false;
            }
            // Silence answers "not active" too: from a watched controller
            // the answer counts only once it is heard, or once the status
            // says "reached", as it does at rest.
            if (!NotActiveHeard(controller)) return false;
            neverSeen = !seen;
            return true;
        },
        checks.afterPoll);
    run.end = EndOf(wait);
    if (run.end == MotionEnd::kEnded && neverSeen) run.end = MotionEnd::kNeverSeen;
    if (run.end != MotionEnd::kEnded) return run;
    run.position = controller.position();
    if (checks.afterRead) checks.afterRead(ReadBackQuery::kPosition);
    if (Gone(controller)) run.end = MotionEnd::kLineGone;
    return run;
}

}  // namespace zarnex::client

/*
 * Repeats a poll until it succeeds, time runs out, the sleep is cut short or a watched controller
 * is lost. WaitOn wraps the caller's condition in checks of the line and of the controller's
 * silence and hands it to WaitFor, which knows only done or not done; the actual cause travels
 * beside it in `watched`.
 */
#include "client/wait.h"

#include <thread>

#include "client/controller.h"
#include "client/hearing.h"

namespace zarnex::client {

Pacing SystemPacing() {
    return {[] { return Clock::now(); },
            [](std::chrono::milliseconds pause) {
                std::this_thread::sleep_for(pause);
                return true;
            }};
}

double SecondsSince(const Pacing &pacing, Clock::time_point start) {
    // Kept in doubles: a time-out of any size compares without overflow.
    return std::chrono::duration<double>(pacing.now() - start).count();
}

WaitEnd WaitFor(const Pacing &pacing, double timeoutS, const std::function<bool()> &done,
                const std::function<void()> &afterPoll) {
    const Clock::time_point start = pacing.now();
    for (;;) {
        const Clock::time_point pollStart = pacing.now();
        const bool ended = done();
        if (!ended) {
            const auto pollTime = std::chrono::duration_cast<std::chrono::milliseconds>(pacing.now() - pollStart);
            // A poll that took 30 ms sleeps the other 70; one of 100 ms or more goes on without
            // sleeping.
            if (pollTime < kLeastPollInterval && !pacing.sleep(kLeastPollInterval - pollTime)) {
                return WaitEnd::kCutShort;
            }
        }
        if (afterPoll) afterPoll();
        // Tested before the time-out, so an answer that arrives late still counts as done.
        if (ended) return WaitEnd::kDone;
        if (SecondsSince(pacing, start) > timeoutS) return WaitEnd::kTimedOut;
    }
}

WaitEnd WaitOn(const Controller &controller, const Pacing &pacing, double timeoutS,
               const std::function<bool()> &done, const std::function<void()> &afterPoll) {
    WaitEnd watched = WaitEnd::kDone;
    const WaitEnd end = WaitFor(
        pacing, timeoutS,
        [&] {
            const bool ended = done();
            // Asked even when `done` answered true, because a dead line can look like a finished
            // motion.
            if (Gone(controller)) {
                watched = WaitEnd::kLineGone;
                return true;
            }
            if (ended || controller.hearing == nullptr) return ended;
            Hearing &hearing = *controller.hearing;
            if (hearing.ProbeDue()) hearing.Probe(controller);
            if (Gone(controller)) watched = WaitEnd::kLineGone;
            if (hearing.Silent()) watched = WaitEnd::kNoAnswer;
            return watched != WaitEnd::kDone;
        },
        afterPoll);
    // WaitFor's kDone also covers a lost controller, so `watched` tells the two apart; a time-out
    // or a cut keeps its own end.
    return end == WaitEnd::kDone ? watched : end;
}

bool PauseForMoveAnswer(const Pacing &pacing) { return pacing.sleep(kMoveAnswerPause); }

}  // namespace zarnex::client

#include "motion_wait.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "format.h"
#include "results.h"
#include "zarnexlib.h"

namespace zarnex::tool {

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

StageDisplay::StageDisplay() : terminal_(isatty(STDERR_FILENO) != 0), start_(Clock::now()) {}

void StageDisplay::Show(const std::string &stage) const {
    if (terminal_) std::fprintf(stderr, "\r\033[K%s... %.1f s", stage.c_str(), SecondsSince(start_));
}
void StageDisplay::Done(const std::string &what) const {
    if (terminal_) std::fprintf(stderr, "\r\033[K%s: done after %.1f s\n", what.c_str(), SecondsSince(start_));
}

void StageDisplay::Clear() const {
    if (terminal_) std::fputs("\r\033[K", stderr);
}

void WaitFor(Session &session, const StageDisplay &display, const std::string &stage, double timeoutS,
             const std::function<bool()> &done) {
    const Clock::time_point start = Clock::now();
    // A poll is a full status exchange of at least a quarter second, but one
    // whose question could not be sent (a line that has died) returns at
    // once: such a pass sleeps out the library's own poll interval, so that
    // the wait does not spin until its time-out.
    for (;;) {
        const Clock::time_point pollStart = Clock::now();
        const bool ended = done();
        const auto pollTime = Clock::now() - pollStart;
        if (!ended && pollTime < kLeastPollInterval) std::this_thread::sleep_for(kLeastPollInterval - pollTime);
        session.CheckStop("during the " + stage);
        if (ended) return;
        if (SecondsSince(start) > timeoutS) {
            display.Clear();
            throw Failure("the " + stage + " did not end within " + FormatSeconds(timeoutS) + " s; " + kMayStillMove);
        }
        display.Show(stage);
    }
}

void PauseForMoveAnswer() {
    // As the library's wavelength moves do: the controller answers the move
    // (and the homing start), and an answer still on its way when the next
    // status query drops the waiting input would be read as that query's
    // status, which then tells nothing.
    std::this_thread::sleep_for(kMoveAnswerPause);
}

void CheckReadBack(const std::string &what, int32_t read, int64_t target) {
    if (read == target) return;
    throw Failure(what + ": the position read back is " + std::to_string(read) + ", not the target " +
                  std::to_string(target) + "; likely causes: " + kMismatchCauses);
}

int32_t MoveAndWait(Session &session, int32_t position, double timeoutS) {
    Check("ZARN_SetPosition", ZARN_SetPosition(session.Port(), session.Node(), position));
    session.CheckStop("after starting the move to " + std::to_string(position));
    PauseForMoveAnswer();
    const StageDisplay display;
    WaitFor(session, display, "move", timeoutS,
            [&] { return ZARN_PositionReached(session.Port(), session.Node()) == 1; });
    display.Done("move");
    const int32_t read = ZARN_GetPosition(session.Port(), session.Node());
    CheckReadBack("move " + std::to_string(position), read, position);
    return read;
}

}  // namespace zarnex::tool

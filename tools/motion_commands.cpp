// Raw motion, status and homing from the shell.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "commands.h"
#include "format.h"
#include "motion_wait.h"
#include "results.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

// A homing run the tool never saw, or saw end at once, proves nothing: a
// silent line answers "not active" as well.
constexpr char kHomingNeverSeen[] =
    "the controller never reported a homing run (no answer, a controller on another node, or a run shorter than "
    "one status query); the position is not known to be the home position";

}  // namespace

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

void Home(Session &session, double timeoutS) {
    Check("ZARN_RunReferenceSequence", ZARN_RunReferenceSequence(session.Port(), session.Node()));
    session.CheckStop("after starting the homing run");
    PauseForMoveAnswer();
    const StageDisplay display;
    bool seen = false;
    WaitFor(session, display, "homing run", timeoutS, [&] {
        const bool active = ZARN_HomingRunActive(session.Port(), session.Node()) == 1;
        if (!active && !seen) {
            display.Clear();
            throw Failure(kHomingNeverSeen);
        }
        seen = seen || active;
        return !active;
    });
    display.Done("homing run");
    const int32_t position = ZARN_GetPosition(session.Port(), session.Node());
    std::cout << "homed, position " << position << "\n";
}

void Position(Session &session) {
    std::cout << ZARN_GetPosition(session.Port(), session.Node()) << "\n";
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

void Move(Session &session, int32_t position, bool wait, double timeoutS) {
    if (!wait) {
        Check("ZARN_SetPosition", ZARN_SetPosition(session.Port(), session.Node(), position));
        return;
    }
    std::cout << MoveAndWait(session, position, timeoutS) << "\n";
}

void Status(Session &session) {
    const int32_t reached = ZARN_PositionReached(session.Port(), session.Node());
    const int32_t homing = ZARN_HomingRunActive(session.Port(), session.Node());
    std::cout << "position reached: " << (reached == 1 ? "yes" : "no") << "\n"
              << "homing active: " << (homing == 1 ? "yes" : "no") << "\n";
}

}  // namespace zarnex::tool

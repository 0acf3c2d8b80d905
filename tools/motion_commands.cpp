// Raw motion, status and homing from the shell.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "commands.h"
#include "results.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Polls `done` until it answers true, showing `what` and the time so far on a
// terminal; gives up after `timeoutS`. Every poll is a full status exchange of
// at least a quarter second, so the loop needs no pause of its own.
template <typename Done>
void WaitFor(const char *what, double timeoutS, Done done) {
    const bool terminal = isatty(STDERR_FILENO) != 0;
    const Clock::time_point start = Clock::now();
    while (!done()) {
        if (SecondsSince(start) > timeoutS) {
            if (terminal) std::fputc('\n', stderr);
            throw Failure(std::string(what) + " did not end within " + std::to_string(timeoutS) + " s");
        }
        if (terminal) std::fprintf(stderr, "\r%s... %.1f s", what, SecondsSince(start));
    }
    if (terminal) std::fprintf(stderr, "\r%s: done after %.1f s\n", what, SecondsSince(start));
}

}  // namespace

void Home(Session &session, double timeoutS) {
    Check("ZARN_RunReferenceSequence", ZARN_RunReferenceSequence(session.Port(), session.Node()));
    WaitFor("homing", timeoutS, [&] { return ZARN_HomingRunActive(session.Port(), session.Node()) == 0; });
    std::cout << "homed, position " << ZARN_GetPosition(session.Port(), session.Node()) << "\n";
}

void Position(Session &session) {
    std::cout << ZARN_GetPosition(session.Port(), session.Node()) << "\n";
}

int32_t MoveAndWait(Session &session, int32_t position, double timeoutS) {
    Check("ZARN_SetPosition", ZARN_SetPosition(session.Port(), session.Node(), position));
    // As the library's wavelength moves do: the controller's answer to the
    // move may still be on its way and end up in the first status reply,
    // which therefore tells nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    ZARN_PositionReached(session.Port(), session.Node());
    WaitFor("moving", timeoutS, [&] { return ZARN_PositionReached(session.Port(), session.Node()) == 1; });
    return ZARN_GetPosition(session.Port(), session.Node());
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

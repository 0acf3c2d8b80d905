// What the motions of the client (a raw move, the homing run, the end of a
// wavelength move) share: how they end, and the caller's own checks between
// their library calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/wait.h"

namespace zarnex::client {

enum class MotionEnd {
    kEnded,              // ended where it should, as read back
    kNotSent,            // the move or the homing start could not be sent
    kNotAtTarget,        // reported ended, but the position read back is not the target
    kWavelengthDiffers,  // the wavelength read back is not that of the position read back
    kNeverSeen,          // a homing run never seen active: it proves nothing
    kNoTarget,           // the conversion refused the wavelength
    kTimedOut,           // the wait outlasted its time-out
    kCutShort,           // the caller is ending
    kLineGone,           // a watched controller's line is gone
    kNoAnswer,           // a watched controller is silent
};

// What the library read back: a position or a wavelength.
enum class ReadBackQuery { kPosition, kWavelength };

// What a caller does between the library calls of a motion: a check that may
// throw to end it (a stop signal, the line still there) and its display.
// Each may be empty.
struct MotionChecks {
    std::function<void()> afterSend;                  // after the move or the homing start was sent
    std::function<void()> afterPoll;                  // after every status query of a wait, and its pause
    std::function<void(ReadBackQuery)> afterRead;     // after every read-back
};

// The motion's end for the end of its wait.
MotionEnd EndOf(WaitEnd wait);

// The start of a motion whose command answered `sent` (1: sent): the
// caller's check, then the pause for the controller's answer. kEnded when the
// motion goes on to its wait; kNotSent or kCutShort when it ends here.
MotionEnd Started(int32_t sent, const Pacing &pacing, const MotionChecks &checks);

// The words of a read-back that is not what was asked, `what` naming the
// motion: "WHAT: the position read back is READ, not the target TARGET;
// likely causes: ...", and the same for a wavelength that is not that of the
// position read back just before.
std::string PositionMismatch(const std::string &what, int32_t read, int64_t target);
std::string WavelengthMismatch(const std::string &what, double read, int32_t position);

}  // namespace zarnex::client

// A wavelength move approaches its target always from above, from the
// position ZARN_APPROACH_OFFSET higher, in the direction of falling position
// numbers, so that every target is reached the same way whatever the motor
// did before.
#include "calibration/wavelength_moves.h"

#include <cstdint>
#include <limits>

#include "calibration/conversion.h"
#include "calibration/instrument.h"
#include "motion/positioning.h"
#include "motion/status.h"
#include "platform/platform.h"
#include "zarnexlib.h"

namespace zarnex {

namespace {

enum SetWavelengthResult : int16_t {
    kDone = 1,
    kInvalidPort = -1,
    kNodeTooHigh = -2,
    kWavelengthOutOfRange = -3,
    kNoTable = -4,
    kFinalMoveNotSent = -5,  // or a wait ended by a failed send
};

constexpr uint16_t kHighestNode = 255;

// Pauses in milliseconds: the controller takes up the first move before it is
// asked about it, and settles after the final one.
constexpr uint32_t kAfterFirstMoveMs = 80;
constexpr uint32_t kAfterFinalMoveMs = 20;

// Status polls of one wait before the user is told about it; each lasts at
// least 255 ms, so the message comes no sooner than 153 s into the wait.
constexpr uint32_t kPollsBeforeMessage = 600;
constexpr uint32_t kBeforeMessageMs = 50;

// Polls until the controller reports the position reached. A wait has no
// limit: from the 601st poll on, the user sees the time-out message before
// every poll, and closing it lets the wait go on. A port on which the status
// command cannot even be sent will never report, so that ends the wait too,
// but without having seen the move end: answers false then.
bool WaitUntilReached(int32_t port, uint16_t node) {
    for (uint32_t polls = 1;; polls += polls <= kPollsBeforeMessage ? 1 : 0) {
        if (polls > kPollsBeforeMessage) {
            platform::SleepMs(kBeforeMessageMs);
            platform::ShowMessage("Timeout", "Timeout Positioning");
        }
        const MoveReport report = ReportMove(port, node);
        if (report != MoveReport::kNotReached) return report == MoveReport::kReached;
    }
}

// The first stage's target, held within 32 bits: a target too close to the
// top of the range is approached from the highest position there is.
int32_t AboveTarget(int32_t target) {
    const int64_t above = static_cast<int64_t>(target) + ZARN_APPROACH_OFFSET;
    return above > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(above);
}

}  // namespace

int16_t SetWavelength(int32_t port, uint16_t node, double wavelength, const int32_t *table) {
    if (port == platform::kInvalidHandle) return kInvalidPort;
    if (node > kHighestNode) return kNodeTooHigh;
    // Written so that a NaN, which compares false with everything, is refused.
    if (!(wavelength >= kLowestWavelength && wavelength <= kHighestWavelength)) return kWavelengthOutOfRange;
    if (table == nullptr) return kNoTable;

    const int32_t target = WavelengthToPosition(wavelength, table);

    MoveToPosition(port, node, AboveTarget(target));
    platform::SleepMs(kAfterFirstMoveMs);
    ReportMove(port, node);  // the controller's first report may still be of the move before
    const bool firstSeen = WaitUntilReached(port, node);

    const int32_t sent = MoveToPosition(port, node, target);
    platform::SleepMs(kAfterFinalMoveMs);
    const bool finalSeen = WaitUntilReached(port, node);
    platform::SleepMs(kAfterFinalMoveMs);
    // Done only when both stages were seen to end and the final move went
    // out; a line that failed in either wait may leave the motor anywhere.
    return sent > 0 && firstSeen && finalSeen ? kDone : kFinalMoveNotSent;
}

double GetWavelength(int32_t port, uint16_t node, const int32_t *table) {
    if (table == nullptr) return std::numeric_limits<double>::quiet_NaN();
    return PositionToWavelength(QueryPosition(port, node), table);
}

}  // namespace zarnex

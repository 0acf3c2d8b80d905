/*
 * Turns the outcomes of sending and waiting into a MotionEnd, and words the two read-back
 * mismatches. A motion calls Started right after its command and EndOf on the result of its wait;
 * kEnded from either means only that the motion may go on to its next stage.
 */
#include "client/motion.h"

#include "client/fill.h"
#include "client/texts.h"
#include "client/wavelength_text.h"

namespace zarnex::client {

MotionEnd EndOf(WaitEnd wait) {
    switch (wait) {
    case WaitEnd::kDone: return MotionEnd::kEnded;
    case WaitEnd::kTimedOut: return MotionEnd::kTimedOut;
    case WaitEnd::kCutShort: return MotionEnd::kCutShort;
    case WaitEnd::kLineGone: return MotionEnd::kLineGone;
    case WaitEnd::kNoAnswer: return MotionEnd::kNoAnswer;
    }
    // No enumerator gets here; a value outside them counts as cut short, so it cannot pass for a
    // finished motion.
    return MotionEnd::kCutShort;
}

MotionEnd Started(int32_t sent, const Pacing &pacing, const MotionChecks &checks) {
    // Anything but 1 ends the motion here, before afterSend runs and before the pause.
    if (sent != 1) return MotionEnd::kNotSent;
    if (checks.afterSend) checks.afterSend();
    return PauseForMoveAnswer(pacing) ? MotionEnd::kEnded : MotionEnd::kCutShort;
}

std::string PositionMismatch(const std::string &what, int32_t read, int64_t target) {
    return Fill(kPositionMismatch, {{"what", what},
                                    {"read", std::to_string(read)},
                                    {"target", std::to_string(target)},
                                    {"causes", kMismatchCauses}});
}

std::string WavelengthMismatch(const std::string &what, double read, int32_t position) {
    return Fill(kWavelengthMismatch, {{"what", what},
                                      {"read", FormatWavelength(read)},
                                      {"position", std::to_string(position)},
                                      {"causes", kMismatchCauses}});
}

}  // namespace zarnex::client

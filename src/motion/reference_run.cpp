#include "motion/reference_run.h"

#include <cstdio>

#include "link/command_exchange.h"
#include "platform/platform.h"

namespace zarnex {

namespace {

// Time given to the controller to take up the homing run before the caller
// may send anything else, in milliseconds.
constexpr uint32_t kHomingStartMs = 50;

}  // namespace

int16_t StartHomingSequence(int32_t port, uint16_t node) {
    char text[20];
    std::snprintf(text, sizeof text, "%dGOHOSEQ\r", static_cast<int>(node));
    if (SendCommand(port, text) != kSent) return -1;
    platform::SleepMs(kHomingStartMs);
    return 1;
}

}  // namespace zarnex

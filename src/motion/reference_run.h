// The controller's homing (reference) run.
#pragma once

#include <cstdint>

namespace zarnex {

// Time given to the controller to take up the homing run before the caller
// may send anything else, in milliseconds.
inline constexpr uint32_t kHomingStartMs = 50;

// Sends the homing start, which starts the homing run in the controller, and
// gives it kHomingStartMs; answers 1 when sent, -1 at once when not. Nothing
// is read.
int16_t StartHomingSequence(int32_t port, uint16_t node);

}  // namespace zarnex

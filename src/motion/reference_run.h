// The controller's homing (reference) run.
#pragma once

#include <cstdint>

namespace zarnex {

// Sends the homing start, which starts the homing run in the controller, and
// gives the controller the pause its row in the command table holds; answers
// 1 when sent, -1 at once when not. Nothing is read.
int16_t StartHomingSequence(int32_t port, uint16_t node);

}  // namespace zarnex

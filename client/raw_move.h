// A raw move waited out and read back: sent, given the time its answer
// takes, waited for until the controller reports the position reached, and
// the position read back, which must be the target.
#pragma once

#include <cstdint>

#include "client/controller.h"
#include "client/motion.h"

namespace zarnex::client {

struct RawMove {
    MotionEnd end = MotionEnd::kEnded;
    int32_t sent = 0;      // ZARN_SetPosition's result
    int32_t position = 0;  // read back (kEnded, kNotAtTarget)
};

RawMove MoveAndWait(const Controller &controller, const Pacing &pacing, int32_t target, double timeoutS,
                    const MotionChecks &checks);

}  // namespace zarnex::client

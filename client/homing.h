// The homing run, started, waited out and seen to happen. A silent line
// answers "not active" as well, so a run never seen active (or seen to end
// at the first status query) proves nothing: it ends as kNeverSeen.
#pragma once

#include <cstdint>

#include "client/controller.h"
#include "client/motion.h"

namespace zarnex::client {

struct HomingRun {
    MotionEnd end = MotionEnd::kEnded;
    int16_t sent = 0;      // ZARN_RunReferenceSequence's result
    int32_t position = 0;  // read after the run (kEnded)
};

HomingRun Home(const Controller &controller, const Pacing &pacing, double timeoutS, const MotionChecks &checks);

}  // namespace zarnex::client

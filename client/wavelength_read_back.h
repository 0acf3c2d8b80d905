// The end of a wavelength move, checked: the position read back must be the
// move's target, and the wavelength read back that of the position.
//
// The library ends the move's final wait at the first status reply that
// reads "reached", 20 ms after the final move; a controller whose answer to
// that move comes later has it collected as that reply, and the motor may
// still be on its way. So a position that is not the target is read once
// more, after the move's answer has had its time and the controller has
// reported the position reached: the settled position.
#pragma once

#include <cstdint>

#include "client/controller.h"
#include "client/motion.h"
#include "client/table_check.h"

namespace zarnex::client {

struct Settled {
    WaitEnd wait = WaitEnd::kDone;
    int32_t position = 0;
};

// The position after a move to `target`: read, and read once more as above
// when it is not the target.
Settled SettledPosition(const Controller &controller, const Pacing &pacing, int32_t target, double timeoutS,
                        const MotionChecks &checks);

struct WavelengthMoveEnd {
    MotionEnd end = MotionEnd::kEnded;
    int32_t converted = 1;     // ZARN_WavelengthToPosition's result (kNoTarget: not 1)
    int32_t target = 0;        // the position the library moves to
    int32_t position = 0;      // the settled position
    double wavelength = 0.0;   // read back (kEnded, kWavelengthDiffers)
    double expected = 0.0;     // that of `position` through the table
};

// Checks the end of a wavelength move to `wavelength` through `table`, which
// ZARN_SetWavelength has made.
WavelengthMoveEnd CheckWavelengthMove(const Controller &controller, const Pacing &pacing, const Table &table,
                                      double wavelength, double timeoutS, const MotionChecks &checks);

// The position the library moves to for `wavelength` (1, or the conversion's
// failure result), and the wavelength it reads back at `position`, through
// the conversion library.
int32_t MoveTarget(const Table &table, double wavelength, int32_t &position);
double WavelengthAt(const Table &table, int32_t position);

}  // namespace zarnex::client

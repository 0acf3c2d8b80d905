// The controller as the client's rules ask it: the library's exports on one
// port and node, each as a call of its own, so that a caller can watch or
// publish an answer as it comes and a test can answer in the controller's
// place.
#pragma once

#include <cstdint>
#include <functional>

#include "client/table_check.h"
#include "client/wait.h"

namespace zarnex::client {

class Hearing;

struct Controller {
    std::function<int32_t(int32_t position)> moveTo;  // ZARN_SetPosition: 1 sent, -1 not
    std::function<int16_t()> startHoming;             // ZARN_RunReferenceSequence: 1 sent, -1 not
    std::function<int32_t()> position;                // ZARN_GetPosition
    std::function<bool()> reached;                    // ZARN_PositionReached answered 1
    std::function<bool()> homingActive;               // ZARN_HomingRunActive answered 1
    std::function<double(const Table &)> wavelength;  // ZARN_GetWavelength through the table

    // A watched controller's (Watched): whether the line is gone, and what
    // has been heard of the controller, which every query records. The
    // client's waits and readings end on a line gone and on a silent
    // controller only when these are given.
    std::function<bool()> lineGone;
    Hearing *hearing = nullptr;
};

// The library's exports on `port` and `node`.
Controller LibraryController(int32_t port, uint16_t node);

// The same, watched: the line through LineGone, and every query timed on
// `pacing` and recorded in `hearing`, which outlives it.
Controller Watched(int32_t port, uint16_t node, const Pacing &pacing, Hearing &hearing);

// Whether `controller` is watched and its line is gone.
bool Gone(const Controller &controller);

}  // namespace zarnex::client

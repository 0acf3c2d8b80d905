// The library's typical sequence of calls on one port, with everything it
// answers, so that a run on another road to the controller (a tap, the
// network) can be compared with a direct one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zarnexlib.h"

struct SequenceResults {
    int32_t opened = -1;                 // 1 for a handle, or the open's error
    int16_t deviceData = 0;
    int32_t identifier = 0;
    std::vector<int32_t> table;
    std::string listing;                 // what the device-data read echoed
    int16_t homingStarted = 0;
    int32_t homingActiveAtStart = -1;
    int32_t homingActiveAtEnd = -1;
    int32_t homePosition = -1;
    int16_t wavelengthSet = 0;
    int32_t reached = -1;
    double wavelength = 0;
    int32_t positionSent = 0;
    int32_t position = 0;
    double wavelengthBelowTable = 0;
    int32_t closed = 0;

    bool operator==(const SequenceResults &) const = default;
};

// Opens `port`, reads the device data, runs the homing, moves to 546.1 and
// reads it back, moves to the raw position -4321 and reads it back, closes.
SequenceResults RunTypicalSequence(const std::string &port);

// One line per result, for a reader and for comparing two runs as text.
std::string Describe(const SequenceResults &results);

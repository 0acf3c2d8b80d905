// The library's wavelength move as the tool makes it: through ZARN_SetWavelength,
// on a thread the tool can give up on, and checked afterwards as
// client::CheckWavelengthMove says, against the position the library moves
// to, which the conversion library gives.
#pragma once

#include <cstdint>
#include <string>

#include "session.h"

namespace zarnex::tool {

// Throws a UsageError unless `wavelength` lies from 200 to 1000 and `node`
// is one the library's wavelength moves take; `what` names the argument.
void CheckWavelength(const std::string &what, double wavelength);
void CheckWavelengthNode(uint16_t node);

// The position the library moves to for `wavelength`, through the conversion
// library; a Failure when it refuses the wavelength.
int32_t Target(const CalibrationTable &table, double wavelength);

// Moves through the library's wavelength move, which cannot be interrupted
// from inside, with the tool able to give up on it after `timeoutS`.
void SetWavelength(Session &session, const std::string &what, double wavelength, const CalibrationTable &table,
                   double timeoutS);

// The position and the wavelength read back after a wavelength move to
// `wavelength`, checked: the position must be the move's target (the settled
// position) and the wavelength that of the position; a Failure named `what`
// otherwise. A stop signal between its calls is reported with `progress`
// ("after 2 of 21 points").
struct ReadBack {
    int32_t position;
    double wavelength;
};
ReadBack CheckedReadBack(Session &session, const std::string &what, const std::string &progress,
                         const CalibrationTable &table, double wavelength, double timeoutS);

}  // namespace zarnex::tool

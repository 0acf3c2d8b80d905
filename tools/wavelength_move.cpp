#include "wavelength_move.h"

#include "bounded_call.h"
#include "commands.h"
#include "format.h"
#include "motion_wait.h"
#include "results.h"
#include "zarnexconv.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

// The position after a wavelength move to `target`. The library ends the
// move's final wait at the first status reply that reads "reached", 20 ms
// after the final move; a controller whose answer to that move comes later
// has it collected as that reply, and the motor may still be on its way. So
// a position that is not the target is read once more, after the move's
// answer has had its time and the controller has reported the position
// reached.
int32_t SettledPosition(Session &session, const StageDisplay &display, int32_t target, double timeoutS,
                        const std::string &progress) {
    const int32_t read = ZARN_GetPosition(session.Port(), session.Node());
    if (read == target) return read;
    session.CheckStop(progress);
    PauseForMoveAnswer();
    WaitFor(session, display, "final move", timeoutS,
            [&] { return ZARN_PositionReached(session.Port(), session.Node()) == 1; });
    return ZARN_GetPosition(session.Port(), session.Node());
}

}  // namespace

void CheckWavelength(const std::string &what, double wavelength) {
    if (!(wavelength >= kLowestWavelength && wavelength <= kHighestWavelength)) {
        throw UsageError(what + " " + FormatWavelength(wavelength) + " is outside " +
                         FormatWavelength(kLowestWavelength) + " to " + FormatWavelength(kHighestWavelength));
    }
}

void CheckWavelengthNode(uint16_t node) {
    if (node > kHighestWavelengthNode) {
        throw UsageError("wavelength moves take node numbers up to " + std::to_string(kHighestWavelengthNode) +
                         ", not " + std::to_string(node));
    }
}

int32_t Target(const CalibrationTable &table, double wavelength) {
    int32_t position = 0;
    const int32_t result = ZARN_WavelengthToPosition(wavelength, table.values.data(), &position);
    if (result != 1) throw Failure("ZARN_WavelengthToPosition answered " + std::to_string(result));
    return position;
}

double WavelengthAt(const CalibrationTable &table, int32_t position) {
    double wavelength = 0;
    const int32_t result = ZARN_PositionToWavelength(position, table.values.data(), &wavelength);
    if (result != 1) throw Failure("ZARN_PositionToWavelength answered " + std::to_string(result));
    return wavelength;
}

void SetWavelength(Session &session, const std::string &what, double wavelength, const CalibrationTable &table,
                   double timeoutS) {
    const int32_t port = session.Port();
    const uint16_t node = session.Node();
    const int32_t *values = table.values.data();
    Check("ZARN_SetWavelength", RunBounded(session, what, timeoutS, [=] {
              return static_cast<int32_t>(ZARN_SetWavelength(port, node, wavelength, values));
          }));
}

ReadBack CheckedReadBack(Session &session, const std::string &what, const std::string &progress,
                         const CalibrationTable &table, double wavelength, double timeoutS) {
    const int32_t target = Target(table, wavelength);
    const StageDisplay display;
    const int32_t position = SettledPosition(session, display, target, timeoutS, progress);
    display.Clear();
    CheckReadBack(what, position, target);
    session.CheckStop(progress);
    const double read = ZARN_GetWavelength(session.Port(), session.Node(), table.values.data());
    if (read != WavelengthAt(table, position)) {
        throw Failure(what + ": the wavelength read back, " + FormatWavelength(read) +
                      ", is not that of the position read back just before, " + std::to_string(position) +
                      "; likely causes: " + kMismatchCauses);
    }
    return {position, read};
}

}  // namespace zarnex::tool

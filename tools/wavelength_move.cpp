/*
 * Makes a wavelength move through the library and verifies where it ended. SetWavelength runs the
 * blocking library call under a time limit; CheckedReadBack is meant to follow it with the same
 * table and wavelength, since it compares the motor's position with the target computed from them.
 * Failures leave as exceptions, so a caller that gets a ReadBack holds checked values.
 */
#include "wavelength_move.h"

#include "bounded_call.h"
#include "client/hearing.h"
#include "client/limits.h"
#include "client/wavelength_read_back.h"
#include "errors.h"
#include "motion_wait.h"
#include "number_text.h"
#include "zarnexlib.h"

namespace zarnex::tool {

void CheckWavelength(const std::string &what, double wavelength) {
    if (!client::WavelengthInRange(wavelength)) {
        throw UsageError(what + " " + FormatWavelength(wavelength) + " is outside " +
                         FormatWavelength(client::kLowestWavelength) + " to " +
                         FormatWavelength(client::kHighestWavelength));
    }
}

void CheckWavelengthNode(uint16_t node) {
    if (node > client::kHighestWavelengthNode) {
        throw UsageError("wavelength moves take node numbers up to " + std::to_string(client::kHighestWavelengthNode) +
                         ", not " + std::to_string(node));
    }
}

int32_t Target(const CalibrationTable &table, double wavelength) {
    int32_t position = 0;
    const int32_t result = client::MoveTarget(table.values, wavelength, position);
    if (result != 1) throw Failure("ZARN_WavelengthToPosition answered " + std::to_string(result));
    return position;
}

void SetWavelength(Session &session, const std::string &what, double wavelength, const CalibrationTable &table,
                   double timeoutS) {
    // The library's move waits with no look at the line or the controller:
    // one not heard from lately is asked first whether it answers at all.
    session.CheckReading(client::CheckAnswering(session.Controller()));
    const int32_t port = session.Port();
    const uint16_t node = session.Node();
    const int32_t *values = table.values.data();
    // The lambda copies the port, the node and the table's pointer, not the table's values, so the
    // table must stay alive for as long as the library call may run.
    const int32_t result = RunBounded(session, what, timeoutS, [=] {
        return static_cast<int32_t>(ZARN_SetWavelength(port, node, wavelength, values));
    });
    // Asked before the result is judged, so that a lost line is reported as such and not as a bare
    // result code of the move.
    if (client::Gone(session.Controller())) throw Failure(session.LineGone());
    Check("ZARN_SetWavelength", result);
    // Both stages were reported reached: the controller answers.
    session.Hearing().Record(true);
}

ReadBack CheckedReadBack(Session &session, const std::string &what, const std::string &progress,
                         const CalibrationTable &table, double wavelength, double timeoutS) {
    // Needed only for the text of a position mismatch; the check itself is given the table and the
    // wavelength.
    const int32_t target = Target(table, wavelength);
    const StageDisplay display;
    const client::WavelengthMoveEnd end =
        client::CheckWavelengthMove(session.Controller(), client::SystemPacing(), table.values, wavelength, timeoutS,
                                    StageChecks(session, display, "final move", progress));
    // Cleared before the switch, so the progress display is gone whether a value is returned or a
    // failure thrown.
    display.Clear();
    switch (end.end) {
    case client::MotionEnd::kEnded: return {end.position, end.wavelength};
    case client::MotionEnd::kNotAtTarget: throw Failure(client::PositionMismatch(what, end.position, target));
    case client::MotionEnd::kWavelengthDiffers:
        throw Failure(client::WavelengthMismatch(what, end.wavelength, end.position));
    // Every other end goes here, and nothing is returned after the switch: ThrowMotionEnd must not
    // come back.
    default: ThrowMotionEnd(session, end.end, display, "final move", timeoutS, "", 0);
    }
}

}  // namespace zarnex::tool

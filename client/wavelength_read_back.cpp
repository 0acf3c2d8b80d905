/*
 * Judges where a wavelength move ended by comparing what the controller reports with what the
 * conversion library computes from the same table. CheckWavelengthMove first turns the wavelength
 * into a target, then has SettledPosition obtain a position worth judging, and reads the
 * wavelength only when that position is the target. After each read the afterRead hook runs, if
 * set, and then the Gone test, so a value read over a lost line is not judged.
 */
#include "client/wavelength_read_back.h"

#include "zarnexconv.h"

namespace zarnex::client {

int32_t MoveTarget(const Table &table, double wavelength, int32_t &position) {
    return ZARN_WavelengthToPosition(wavelength, table.data(), &position);
}

double WavelengthAt(const Table &table, int32_t position) {
    // Answers 1 for every position: the table and the result are this
    // function's own.
    double wavelength = 0.0;
    ZARN_PositionToWavelength(position, table.data(), &wavelength);
    return wavelength;
}

Settled SettledPosition(const Controller &controller, const Pacing &pacing, int32_t target, double timeoutS,
                        const MotionChecks &checks) {
    Settled settled;
    settled.position = controller.position();
    if (checks.afterRead) checks.afterRead(ReadBackQuery::kPosition);
    if (Gone(controller)) {
        settled.wait = WaitEnd::kLineGone;
        return settled;
    }
    // A match at the first read skips the pause and the wait; `wait` keeps its default kDone.
    if (settled.position == target) return settled;
    if (!PauseForMoveAnswer(pacing)) {
        settled.wait = WaitEnd::kCutShort;
        return settled;
    }
    settled.wait = WaitOn(controller, pacing, timeoutS, controller.reached, checks.afterPoll);
    if (settled.wait != WaitEnd::kDone) return settled;
    settled.position = controller.position();
    if (checks.afterRead) checks.afterRead(ReadBackQuery::kPosition);
    // kDone does not mean the target was met; the caller compares the positions.
    if (Gone(controller)) settled.wait = WaitEnd::kLineGone;
    return settled;
}

WavelengthMoveEnd CheckWavelengthMove(const Controller &controller, const Pacing &pacing, const Table &table,
                                      double wavelength, double timeoutS, const MotionChecks &checks) {
    WavelengthMoveEnd end;
    end.converted = MoveTarget(table, wavelength, end.target);
    if (end.converted != 1) {
        end.end = MotionEnd::kNoTarget;
        return end;
    }
    const Settled settled = SettledPosition(controller, pacing, end.target, timeoutS, checks);
    end.position = settled.position;
    end.end = EndOf(settled.wait);
    if (end.end != MotionEnd::kEnded) return end;
    if (end.position != end.target) {
        end.end = MotionEnd::kNotAtTarget;
        return end;
    }
    end.wavelength = controller.wavelength(table);
    if (checks.afterRead) checks.afterRead(ReadBackQuery::kWavelength);
    if (Gone(controller)) {
        end.end = MotionEnd::kLineGone;
        return end;
    }
    // Taken from the position, not the requested wavelength, which a whole-numbered position may
    // not give back exactly. The comparison below has no tolerance.
    end.expected = WavelengthAt(table, end.position);
    if (end.wavelength != end.expected) end.end = MotionEnd::kWavelengthDiffers;
    return end;
}

}  // namespace zarnex::client

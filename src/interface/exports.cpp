// The ten exported functions. Each forwards its arguments unchanged to one
// routine of the layers below and returns that routine's result unchanged.
#include "zarnexlib.h"

#include "calibration/device_data.h"
#include "calibration/instrument.h"
#include "calibration/wavelength_moves.h"
#include "link/port_connection.h"
#include "motion/positioning.h"
#include "motion/reference_run.h"
#include "motion/status.h"

extern "C" {

ZARN_API int32_t ZARN_CALL ZARN_OpenConnection(const char *port_name) {
    return zarnex::OpenPort(port_name);
}

// The caller has to make this call for each port it opened, because unloading the DLL closes
// nothing.
ZARN_API int32_t ZARN_CALL ZARN_CloseConnection(int32_t port) {
    return zarnex::ClosePort(port);
}

// Blocks the calling thread through both stages of the move, with no upper time limit while the
// controller keeps answering that the position is not reached. Arguments are checked in order, so
// an invalid port together with a null table gives -1, not -4.
ZARN_API int16_t ZARN_CALL ZARN_SetWavelength(int32_t port, uint16_t node, double wavelength,
                                              const int32_t *table) {
    return zarnex::SetWavelength(port, node, wavelength, table);
}

// A null table gives NaN, which compares unequal even to itself, so test for it with isnan.
ZARN_API double ZARN_CALL ZARN_GetWavelength(int32_t port, uint16_t node, const int32_t *table) {
    return zarnex::GetWavelength(port, node, table);
}

ZARN_API int32_t ZARN_CALL ZARN_SetPosition(int32_t port, uint16_t node, int32_t position) {
    return zarnex::MoveToPosition(port, node, position);
}

ZARN_API int32_t ZARN_CALL ZARN_GetPosition(int32_t port, uint16_t node) {
    return zarnex::QueryPosition(port, node);
}

ZARN_API int32_t ZARN_CALL ZARN_PositionReached(int32_t port, uint16_t node) {
    return zarnex::PositionReached(port, node);
}

ZARN_API int32_t ZARN_CALL ZARN_HomingRunActive(int32_t port, uint16_t node) {
    return zarnex::HomingRunActive(port, node);
}

// On failure `table` is untouched, but `identifier` may already be overwritten: a listing carrying
// 70000000 stores that number, then fails the range check with -3.
ZARN_API int16_t ZARN_CALL ZARN_GetDeviceData(int32_t port, uint16_t node, int32_t *table,
                                              int32_t *identifier) {
    return zarnex::GetDeviceData(port, node, table, identifier);
}

ZARN_API int16_t ZARN_CALL ZARN_RunReferenceSequence(int32_t port, uint16_t node) {
    return zarnex::StartHomingSequence(port, node);
}

}  // extern "C"

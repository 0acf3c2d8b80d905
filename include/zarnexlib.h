/*
 * Zarnexlib: driver for a wavelength-scanning optical instrument whose motor
 * is run by a motion controller on a serial line.
 *
 * This is the whole public interface. Every call runs to its end on the
 * calling thread; the library keeps no state between calls, so the caller
 * passes the port handle from ZARN_OpenConnection and the controller's node
 * number to every call. Make one call into the library at a time per port.
 *
 * A port handle is the system's own: on POSIX systems the port's file
 * descriptor; on Windows the port's HANDLE as HandleToLong gives it. Windows
 * keeps a kernel handle, a port's among them, to 32 significant bits, also in
 * a 64-bit process where a HANDLE is 64 bits wide: the library truncates the
 * HANDLE to its low 32 bits (HandleToLong), and LongToHandle(port)
 * sign-extends them back to the HANDLE, as the library does on every call.
 * -1 is no port (INVALID_HANDLE_VALUE on Windows). A program may use it with
 * the system's calls as well (poll it, or read and write the line past the
 * library), and closes it with ZARN_CloseConnection, which also ends the
 * exclusive use.
 *
 * Positions are signed 32-bit counts in the controller's own units.
 * Wavelengths are in nanometres (nm), doubles from ZARN_LOWEST_WAVELENGTH to
 * ZARN_HIGHEST_WAVELENGTH (200.0 to 1000.0). A calibration table is an array
 * of ZARN_TABLE_ENTRIES signed 32-bit positions, entry k belonging to the
 * wavelength ZARN_LOWEST_WAVELENGTH + ZARN_WAVELENGTH_STEP * k (200 + 10k nm);
 * ZARN_GetDeviceData reads it from the controller.
 *
 * Two calls speak to the user: ZARN_GetDeviceData when the instrument is not
 * recognised, and ZARN_SetWavelength when a move takes too long. On Windows
 * each is a modal message box, which blocks the calling thread until someone
 * presses OK; elsewhere the message goes to standard error.
 *
 * Each function has a man page of its own; zarnexlib(3) names them all.
 */
#ifndef ZARNEXLIB_H
#define ZARNEXLIB_H

#include <stdint.h>

/* The export attribute: the DLL's exports come from its module-definition
 * file, so on Windows only users need an attribute (dllimport); the shared
 * object on other systems exports exactly what carries default visibility. */
#if defined(_WIN32)
#  if defined(ZARNEXLIB_BUILD)
#    define ZARN_API
#  else
#    define ZARN_API __declspec(dllimport)
#  endif
#else
#  define ZARN_API __attribute__((visibility("default")))
#endif

/* The calling convention: __stdcall on 32-bit Windows, the platform's own
 * elsewhere (64-bit Windows has only one). */
#if defined(_WIN32) && !defined(_WIN64)
#  define ZARN_CALL __stdcall
#else
#  define ZARN_CALL
#endif

/* The calibration grid, in nm: a table entry every
 * ZARN_WAVELENGTH_STEP from ZARN_LOWEST_WAVELENGTH (entry 0) to
 * ZARN_HIGHEST_WAVELENGTH (the last entry). zarnexconv.h gives the same. */
#define ZARN_TABLE_ENTRIES 81
#define ZARN_LOWEST_WAVELENGTH 200.0
#define ZARN_WAVELENGTH_STEP 10.0
#define ZARN_HIGHEST_WAVELENGTH 1000.0

/* The approach of ZARN_SetWavelength, in position units: it first moves to
 * the position this far above the target and then down to the target, so
 * that every target is reached in the same direction, whatever the motor did
 * before. */
#define ZARN_APPROACH_OFFSET 1200

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the serial port `port_name` (on Windows "COM3"; elsewhere "ttyUSB0",
 * which is looked up under /dev/, or a full path) for exclusive use at
 * 9600 baud, 8 data bits, no parity checking; reads never wait and writes give
 * up after 5000 ms. Returns the port handle, or -1 when the port cannot be
 * opened (no such port, already in use, not a serial device, null name),
 * -2 reading the line settings failed, -3 writing them failed, -4 reading the
 * time-outs failed, -5 writing them failed. After -2 to -5 the port is closed
 * again. */
ZARN_API int32_t ZARN_CALL ZARN_OpenConnection(const char *port_name);

/* Closes the port. Returns 1 when closed, -1 when the system refused (for
 * instance a handle already closed). Nothing is sent to the controller. */
ZARN_API int32_t ZARN_CALL ZARN_CloseConnection(int32_t port);

/* Moves to the wavelength in nm (200.0 to 1000.0) through `table`: first to
 * the position ZARN_APPROACH_OFFSET (1200) above the target, then down to the
 * target, each stage waited out by polling the controller's status. It
 * returns once the final stage's wait has seen the position reported reached.
 * That wait begins 20 ms after the final move: a controller that answers the
 * move later has its answer read as the report, and the call can return 1
 * while the motor is still on its way. To know that the motor is there, wait
 * once more as after ZARN_SetPosition and compare ZARN_GetPosition with the
 * target (ZARN_WavelengthToPosition of zarnexconv.h gives it). After 600 polls
 * of one stage (153 s at the least) a "Timeout" message is shown before every
 * further poll, and the wait goes on. Returns 1 done, -1 the handle is -1, -2 node above 255, -3 wavelength
 * outside 200.0 to 1000.0 or not a number, -4 `table` is null (nothing is sent
 * for -1 to -4), -5 the final move was not sent, or the line failed before
 * the move was seen to end. */
ZARN_API int16_t ZARN_CALL ZARN_SetWavelength(int32_t port, uint16_t node,
                                              double wavelength,
                                              const int32_t *table);

/* Reads the motor position and converts it through `table` into the
 * wavelength in nm, rounded to one decimal; 190.0 below the table's range, 1010.0
 * above it. A null `table` gives NaN and sends nothing. */
ZARN_API double ZARN_CALL ZARN_GetWavelength(int32_t port, uint16_t node,
                                             const int32_t *table);

/* Starts a motion to the absolute position. Returns 1 when the command was
 * sent, -1 when not; ZARN_PositionReached tells when the motion has ended.
 * The controller answers the move, and that answer is not read here: pause
 * about 80 ms before the first ZARN_PositionReached, or an answer still on
 * its way ends up in that query's reply, which then reads as "reached" while
 * the motor has hardly started. Then poll ZARN_PositionReached in a loop
 * bounded by a time-out, and read the position back with ZARN_GetPosition
 * to see that it is the target. */
ZARN_API int32_t ZARN_CALL ZARN_SetPosition(int32_t port, uint16_t node,
                                            int32_t position);

/* Returns the motor position the controller reports (0 when it answers
 * nothing). */
ZARN_API int32_t ZARN_CALL ZARN_GetPosition(int32_t port, uint16_t node);

/* Returns 1 when the controller reports the position of the last move
 * reached, 0 when not yet (also when the question could not be sent, and
 * when nothing answers). Each call is a status exchange of at least 255 ms;
 * one whose question cannot be sent returns at once, so a loop on it needs a
 * time-out of its own, or it spins for ever on a dead line. Its first call
 * after ZARN_SetPosition needs the pause described there. */
ZARN_API int32_t ZARN_CALL ZARN_PositionReached(int32_t port, uint16_t node);

/* Returns 1 while the homing (reference) run is active, 0 otherwise (also
 * when the question could not be sent, and when nothing answers). Each call
 * lasts at least 355 ms. A 0 therefore proves only that no run was seen: a
 * caller who wants to know that a run took place waits until it has seen 1
 * once and then 0, within a time-out. */
ZARN_API int32_t ZARN_CALL ZARN_HomingRunActive(int32_t port, uint16_t node);

/* Reads the device identifier and the calibration table stored in the
 * controller, and echoes the controller's program listing to standard output.
 * Returns 1 read (both written), -1 the controller's version is not a known
 * one, -2 the listing carries no instrument identifier, -3 the identifier is
 * not an instrument's or the listing does not read (`*identifier` then holds
 * what its line gave, if it gave a number); -1 to -3 show a "Warning" message.
 * -4 when `table` or `identifier` is null: nothing is sent or shown. The table
 * is written only on 1. */
ZARN_API int16_t ZARN_CALL ZARN_GetDeviceData(int32_t port, uint16_t node,
                                              int32_t *table,
                                              int32_t *identifier);

/* Starts the controller's homing (reference) run. Returns 1 when the command
 * was sent, -1 when not. As after ZARN_SetPosition, the controller's answer
 * to the start is left unread: pause about 80 ms, then poll
 * ZARN_HomingRunActive in a loop bounded by a time-out until it answers 0
 * (see there for what a 0 proves). */
ZARN_API int16_t ZARN_CALL ZARN_RunReferenceSequence(int32_t port,
                                                     uint16_t node);

#ifdef __cplusplus
}
#endif

#endif /* ZARNEXLIB_H */

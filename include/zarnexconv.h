/*
 * Zarnexconv: the instrument's wavelength-position conversions with no port,
 * on a calibration table the caller holds (for instance one that
 * ZARN_GetDeviceData of Zarnexlib read, or one saved from it).
 *
 * The answers are those of Zarnexlib's ZARN_SetWavelength and
 * ZARN_GetWavelength to the bit: both libraries are built from the same
 * conversion source. Pure arithmetic: no state, no allocation, safe to call
 * from any thread.
 *
 * A calibration table is an array of ZARN_TABLE_ENTRIES signed 32-bit
 * positions, entry k belonging to the wavelength
 * ZARN_LOWEST_WAVELENGTH + ZARN_WAVELENGTH_STEP * k (200 + 10k nm).
 */
#ifndef ZARNEXCONV_H
#define ZARNEXCONV_H

#include <stdint.h>

/* The export attribute: on Windows the DLL's exports come from its
 * module-definition file, so only users need one (dllimport). */
#if defined(_WIN32)
#  if defined(ZARNEXCONV_BUILD)
#    define ZARNCONV_API
#  else
#    define ZARNCONV_API __declspec(dllimport)
#  endif
#else
#  define ZARNCONV_API __attribute__((visibility("default")))
#endif

/* __stdcall on 32-bit Windows, as Zarnexlib's exports; the platform's own
 * convention elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#  define ZARNCONV_CALL __stdcall
#else
#  define ZARNCONV_CALL
#endif

/* The calibration grid, in nm, as zarnexlib.h gives it: a
 * table entry every ZARN_WAVELENGTH_STEP from ZARN_LOWEST_WAVELENGTH (entry 0)
 * to ZARN_HIGHEST_WAVELENGTH (the last entry). */
#ifndef ZARN_TABLE_ENTRIES
#  define ZARN_TABLE_ENTRIES 81
#endif
#ifndef ZARN_LOWEST_WAVELENGTH
#  define ZARN_LOWEST_WAVELENGTH 200.0
#endif
#ifndef ZARN_WAVELENGTH_STEP
#  define ZARN_WAVELENGTH_STEP 10.0
#endif
#ifndef ZARN_HIGHEST_WAVELENGTH
#  define ZARN_HIGHEST_WAVELENGTH 1000.0
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The motor position that ZARN_SetWavelength moves to for `wavelength` in nm
 * (200.0 to 1000.0), into *position. Returns 1 converted; -3 the wavelength is
 * outside 200.0 to 1000.0 or not a number; -4 `table` or `position` is null.
 * *position is written only on 1. */
ZARNCONV_API int32_t ZARNCONV_CALL ZARN_WavelengthToPosition(double wavelength,
                                                             const int32_t *table,
                                                             int32_t *position);

/* The wavelength in nm that ZARN_GetWavelength reads back at `position`, into
 * *wavelength: rounded to one decimal, 190.0 below the table's range and
 * 1010.0 above it. Returns 1 converted; -4 `table` or `wavelength` is null.
 * *wavelength is written only on 1. */
ZARNCONV_API int32_t ZARNCONV_CALL ZARN_PositionToWavelength(int32_t position,
                                                             const int32_t *table,
                                                             double *wavelength);

#ifdef __cplusplus
}
#endif

#endif /* ZARNEXCONV_H */

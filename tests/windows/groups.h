// The groups of checks the Wine test program runs, one group per run, each
// against its own simulated controller on its own COM port, so that the
// groups run side by side.
#pragma once

#include <cstdint>

#include "dll_exports.h"

namespace zarnex::wintest {

// Names and ordinals, the empty ordinals, and the argument checks that
// answer before anything is sent (no port needed).
void RunExportChecks(HMODULE module, const Exports &zarn);

// The typical sequence of calls end to end, against a controller holding
// `identifier` and the table in `tableFile`.
void RunTypicalSequence(const Exports &zarn, const char *portName, int32_t identifier, const char *tableFile);

// Every `slices`-th conversion case from `slice` on, through the wavelength
// moves (forward) or through raw moves and the wavelength read-back (inverse).
void RunForwardCases(const Exports &zarn, const char *portName, unsigned slice, unsigned slices);
void RunInverseCases(const Exports &zarn, const char *portName, unsigned slice, unsigned slices);

// Device data the library refuses, each with its warning message: a
// controller of an unknown version, and a listing whose lines end with CR LF.
void RunUnknownVersion(const Exports &zarn, const char *portName);
void RunCrLfListing(const Exports &zarn, const char *portName);

// Polls ZARN_PositionReached until it answers 1, at most `polls` times.
bool AwaitReached(const Exports &zarn, int32_t port, int polls = 40);

}  // namespace zarnex::wintest

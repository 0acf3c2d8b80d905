"""The library's numbers that the binding relies on, in one place."""

#: Entries of a calibration table: one per 10 nm.
TABLE_ENTRIES = 81
#: The wavelength of entry 0, and of the last entry, and the step between
#: entries.
LOWEST_WAVELENGTH = 200.0
HIGHEST_WAVELENGTH = 1000.0
WAVELENGTH_STEP = 10.0

#: The most by which neighbouring table entries may differ, upwards and
#: downwards, in position units: the interpolation's increments are signed
#: 16-bit numbers.
LARGEST_STEP_UP = 33098
LARGEST_STEP_DOWN = 33100

#: Seconds between a move (or the homing start) and the first status query:
#: the pause the library's own wavelength moves make after their first move
#: (80 ms). The controller answers the move itself, and an answer that is still
#: arriving when the status query drops its waiting input would be read as the
#: status, most likely as "reached"; after the pause it has arrived and is
#: dropped.
AFTER_MOVE_S = 0.080

#: Seconds that one pass of a wait for the controller takes at least: the
#: library's own poll interval, with which its command exchange watches the
#: input for quiet (100 ms). A status query takes longer than that when the
#: controller answers, but one that cannot be sent (the line has died) comes
#: back at once, and a wait that polled again at once would burn a core until
#: its time-out.
POLL_INTERVAL_S = 0.100

#: Default seconds that home() and move_to(wait=True) wait at most.
DEFAULT_TIMEOUT_S = 600.0

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
NODE_MAX = 0xFFFF

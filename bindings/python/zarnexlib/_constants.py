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

#: The identifiers the library accepts as an instrument's: eight digits
#: beginning with 6561.
LOWEST_IDENTIFIER = 65610000
HIGHEST_IDENTIFIER = 65619999

#: Reads of the device data before the package gives up on a line that
#: spoils every listing.
DEVICE_DATA_READS = 3

#: The longest that set_wavelength() lets the library's wavelength move run,
#: in seconds. The move polls for as long as the controller does not report
#: the position reached, and before every poll after the 600th of a stage it
#: shows its "Timeout" message, which waits for Enter where the program runs
#: in the foreground of a terminal; each poll lasts at least 255 ms, so the
#: message comes no sooner than 153 s into a stage.
LONGEST_LIBRARY_MOVE_S = 150.0

#: How long a call that has been let go of may take to notice, in seconds:
#: the status query under way ends at its next look at the input, and the
#: move's remaining commands can no longer be sent (one poll, 455 ms at the
#: most, and the move's last pauses).
LET_GO_S = 2.0

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1
NODE_MAX = 0xFFFF
#: The largest node that the library's wavelength moves take.
HIGHEST_WAVELENGTH_NODE = 255

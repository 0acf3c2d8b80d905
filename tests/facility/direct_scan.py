"""The load's scan through the library directly, on the instrument's own
host, with nothing of Tango: the Python package on the port, the same moves
the device server makes for each point (ZARN_SetWavelength, the position
read back, the wavelength read back). Moves to START first, untimed, so that
every scan starts from the same place; prints the time of the scan's points
and the wavelengths read back as one JSON line.

    direct_scan.py PORT START POINT...
"""

from __future__ import annotations

import json
import sys
import time

from zarnexlib import Instrument


def main() -> None:
    port = sys.argv[1]
    start = float(sys.argv[2])
    points = [float(p) for p in sys.argv[3:]]
    with Instrument(port) as instrument:
        instrument.device_data()
        instrument.set_wavelength(start)
        wavelengths = []
        began = time.monotonic()
        for point in points:
            instrument.set_wavelength(point)
            wavelengths.append(instrument.wavelength())
        seconds = time.monotonic() - began
    print(json.dumps({"seconds": seconds, "wavelengths": wavelengths}))


if __name__ == "__main__":
    main()

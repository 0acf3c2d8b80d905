"""The facility's layout: the hosts and their addresses, the ports, the
devices and the instruments behind them, and the scan that the load runs."""

from __future__ import annotations

from typing import List

CONTROL_GATEWAY = "192.0.2.1"
OUTSIDE_GATEWAY = "198.51.100.1"
ADDRESSES = {"db": "192.0.2.10", "mono1": "192.0.2.11", "mono2": "192.0.2.12", "client": "192.0.2.20",
             "outside": "198.51.100.20"}
DATABASE_PORT = 10000
ACCESS_CONTROL_PORT = 10001
SERVER_PORT = 20000
MARIADB_PORT = 3306
SERVER = "ZarnexMonochromator"
DEVICES = {"mono1": "lab/monochromator/1", "mono2": "lab/monochromator/2"}
# mono2 is another instrument: its own identifier and calibration table.
IDENTIFIERS = {"mono1": 65610042, "mono2": 65610043}
# A scan of ten points a table step apart, from the point below the first.
# At the simulator's 10000 steps/s each stage of a move ends well between
# two of the library's status polls (255 ms apart), so that the number of
# polls a move takes is the same in every run.
SCAN_START = 490.0
SCAN = [500.0 + 10 * i for i in range(10)]
SPEED = "10000"
REFRESH_PERIOD_S = 1.0  # the server's default RefreshPeriod


def table(host: str) -> List[int]:
    """The calibration table of each instrument: zarnex-sim's built-in one
    on mono1, a table of its own on mono2."""
    if host == "mono1":
        return [12000 + 1050 * k + (5 * k * k) // 2 for k in range(81)]
    return [13000 + 1040 * k + 3 * k * k for k in range(81)]


def position(host: str, wavelength: float) -> int:
    """Where a wavelength move ends on `host`'s instrument, through the
    library's own conversion (the Python package, which the facility's
    set-up puts on the path)."""
    from zarnexlib import wavelength_to_position
    return wavelength_to_position(wavelength, table(host))

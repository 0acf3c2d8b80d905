"""The server's log through Tango's logging, as every Tango server's: -v4 on
the command line (INFO) on the console, -v5 (DEBUG), and the device's
logging_level and logging_target properties with a file target. At INFO a
person reads each move's start with its target and its end with the
read-back and the time taken, each refusal with its reason, each FAULT with
the port, the call, its code and meaning, and each Init. At DEBUG come the
idle refreshes and the controller's listing, one line each; the listing
never reaches INFO."""

from __future__ import annotations

import os
import re
import unittest
from typing import List

import tango

from tango_support import Bench, builtin_table, conversion_library, wait_idle, wait_until

TABLE = builtin_table()
TO_POSITION, _ = conversion_library()


def records(xml: str) -> str:
    """A file target's log (Tango writes log4j's XML there, for its log
    viewer) as one "LEVEL message" line a record."""
    return "\n".join(f"{level} {message}" for level, message in
                     re.findall(r'level="(\w+)".*?<!\[CDATA\[(.*?)\]\]>', xml, re.S))


def lines_with(text: str, level: str, *words: str) -> List[str]:
    """The log lines at `level` that hold every one of `words`."""
    return [line for line in text.splitlines() if re.search(rf"\b{level}\b", line) and all(w in line for w in words)]


class Logging(unittest.TestCase):
    def setUp(self) -> None:
        self.bench = Bench()

    def tearDown(self) -> None:
        self.bench.close()

    def work(self, sim, device: tango.DeviceProxy) -> None:
        """A raw move, a wavelength move with a refusal during it, an Init,
        and an Init that finds the port gone."""
        device.write_attribute("Position", 30000)
        self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
        device.write_attribute("Wavelength", 532.0)
        with self.assertRaises(tango.DevFailed):
            device.Home()
        self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
        device.Init()
        self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
        sim.stop()
        wait_until(lambda: device.state() == tango.DevState.FAULT, 30, "FAULT once the line is gone")
        device.Init()
        self.assertEqual(wait_idle(device), tango.DevState.FAULT, device.status())

    def check_info(self, text: str, port: str) -> None:
        target = TO_POSITION(532.0, TABLE)
        self.assertTrue(lines_with(text, "INFO", "move to position 30000", "started"), text)
        self.assertRegex(text, r"INFO.*move to position 30000 ended at position 30000 .*in \d+\.\d+ s")
        self.assertTrue(lines_with(text, "INFO", "wavelength move to 532.0 nm", "started"), text)
        self.assertRegex(text, rf"INFO.*wavelength move to 532\.0 nm ended at position {target}, 532\.0 nm read "
                               rf"back, in \d+\.\d+ s")
        self.assertTrue(lines_with(text, "INFO", "Home refused", "a move is running"), text)
        self.assertGreaterEqual(len(lines_with(text, "INFO", "Init")), 2, text)
        self.assertTrue(lines_with(text, "ERROR", "FAULT", port, "the line", "gone"), text)
        self.assertTrue(lines_with(text, "ERROR", "FAULT", port, "ZARN_OpenConnection answered -1", "cannot open"),
                        text)

    def test_info_on_the_console_with_v2(self) -> None:
        # -v1 and -v2 are INFO in Tango 9.3, the systemd unit's -v2 among them.
        sim = self.bench.simulator("--instant", "--speed", "100000")
        server = self.bench.server(sim, RefreshPeriod=200, arguments=["-v2"])
        self.work(sim, server.proxy())
        text = server.output()
        self.check_info(text, sim.link)
        # Neither the refreshes nor the listing at INFO.
        self.assertEqual(lines_with(text, "DEBUG"), [])
        self.assertNotIn("la13052", text)

    def test_debug_with_v4_has_the_refreshes_and_each_listing_on_a_line(self) -> None:
        # -v3 and above are DEBUG in Tango 9.3: INFO and the refreshes and
        # listings besides, none run into another line.
        sim = self.bench.simulator("--instant", "--speed", "100000")
        server = self.bench.server(sim, RefreshPeriod=200, arguments=["-v4"])
        device = server.proxy()
        wait_until(lambda: len(lines_with(server.output(), "DEBUG", "refresh")) >= 3, 10, "three refreshes")
        self.work(sim, device)
        text = server.output()
        self.check_info(text, sim.link)
        listings = lines_with(text, "DEBUG", "la65610042", "la12000", "la112000")
        # Read twice at the start and twice at the first Init, until two
        # agree; the second Init finds no port.
        self.assertEqual(len(listings), 4, text)
        self.assertEqual(len(re.findall("la13052", text)), 4)
        self.assertNotIn("la12000la13052", text)

    def test_a_file_target_from_the_device_properties(self) -> None:
        sim = self.bench.simulator("--instant", "--speed", "100000")
        log = os.path.join(self.bench.folder, "zarnex-device.log")
        server = self.bench.server(sim, RefreshPeriod=200, logging_level="INFO", logging_target=f"file::{log}")
        self.work(sim, server.proxy())
        wait_until(lambda: os.path.exists(log) and "cannot open" in open(log, errors="replace").read(), 10,
                   "the file target's last line")
        with open(log, errors="replace") as written:
            self.check_info(records(written.read()), sim.link)


if __name__ == "__main__":
    unittest.main()

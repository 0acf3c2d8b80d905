"""Eight clients reading at 20 Hz while the device moves: reads never wait
for the line, so none of them fails or times out, and each is answered with
the values from before the move, marked as changing. Their latency is
printed (make test shows it); no time is judged."""

from __future__ import annotations

import unittest

import tango

from tango_readers import measure
from tango_support import Bench, builtin_table, conversion_library, unasked, wait_idle

TO_POSITION, _ = conversion_library()


class EightReaders(unittest.TestCase):
    def test_eight_clients_during_a_move(self) -> None:
        bench = Bench()
        try:
            sim = bench.simulator("--speed", "30000")
            server = bench.server(sim)
            readings = measure(server.name, lambda device: device.write_attribute("Wavelength", 1000.0))
            print(f"\nlatency: Tango reads, {readings.summary()}", flush=True)
            self.assertEqual(readings.errors, [])
            # A move of seconds, eight clients at 20 Hz: many reads in it, and
            # every one of them answered (an error or a time-out is counted).
            self.assertGreater(len(readings.latencies_ms), 8 * 20)
            device = server.proxy()
            self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
            position = TO_POSITION(1000.0, builtin_table())
            self.assertEqual(device.Position, position)
            # The reads moved nothing: the controller got the move's own
            # moving commands and no others. (That reads add no query at all
            # is shown by the facility test, against a scan with no readers.)
            self.assertEqual(unasked(sim.commands(), [f"LA{position + 1200}", "M", f"LA{position}", "M"]), [])
        finally:
            bench.close()


if __name__ == "__main__":
    unittest.main()

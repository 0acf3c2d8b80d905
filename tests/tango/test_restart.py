"""Starting the server never moves the motor: no attribute is memorized, and
the open reads the device data and the position and sends nothing else. A
restart after a move, after SIGTERM and after SIGKILL, finds the motor where
it was and sends no move."""

from __future__ import annotations

import signal
import unittest

import tango

from tango_support import Bench, moves, wait_idle


class Restart(unittest.TestCase):
    def test_restarts_send_no_move(self) -> None:
        bench = Bench()
        try:
            sim = bench.simulator("--instant", "--speed", "100000")
            server = bench.server(sim, RefreshPeriod=200)
            device = server.proxy()
            self.assertEqual(moves(sim.commands()), [], "the first start sent a move")
            # A setpoint for each writable attribute, which a memorized
            # attribute would write again at the next start.
            device.write_attribute("Position", 30000)
            self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
            device.write_attribute("Wavelength", 700.0)
            self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
            position = device.Position
            for how in (signal.SIGTERM, signal.SIGKILL):
                with self.subTest(stopped_by=how.name):
                    before = len(sim.commands())
                    server.process.send_signal(how)
                    server.process.wait(timeout=30)
                    server.start()
                    again = server.proxy()
                    self.assertEqual(wait_idle(again), tango.DevState.ON, again.status())
                    sent = sim.commands()[before:]
                    self.assertIn("GPROGSEQ", sent)
                    self.assertEqual(moves(sent), [], f"the restart sent {sent}")
                    self.assertEqual(again.Position, position)
                    self.assertEqual(again.Wavelength, 700.0)
        finally:
            bench.close()


if __name__ == "__main__":
    unittest.main()

"""Starting the server never moves the motor: no attribute is memorized, and
the open reads the device data and the position and sends nothing else. A
restart after a move, after SIGTERM and after SIGKILL, finds the motor where
it was and sends no move, and the set points a panel shows are that
position. A restart while the motor still runs finds it MOVING, and stays
so until the motor is seen to stop."""

from __future__ import annotations

import os
import signal
import unittest

import tango

from tango_support import Bench, builtin_table, conversion_library, moves, wait_idle, wait_until

TABLE = builtin_table()
TO_POSITION, TO_WAVELENGTH = conversion_library()


def set_points(device: tango.DeviceProxy) -> tuple:
    """The write values of Wavelength and Position: a panel's set points."""
    return device.read_attribute("Wavelength").w_value, device.read_attribute("Position").w_value


class Restart(unittest.TestCase):
    def test_restarts_send_no_move_and_keep_the_set_points_true(self) -> None:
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
            self.assertEqual(position, TO_POSITION(700.0, TABLE))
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
                    self.assertEqual(set_points(again), (700.0, position))
            # Init reads the position again, and the set points follow it; so
            # do they after a FAULT is cleared, once the motor was moved
            # meanwhile by another program on the line.
            again = server.proxy()
            again.Init()
            self.assertEqual(wait_idle(again), tango.DevState.ON, again.status())
            self.assertEqual(set_points(again), (700.0, position))
            os.rename(sim.link, sim.link + ".away")
            again.Init()
            self.assertEqual(wait_idle(again), tango.DevState.FAULT, again.status())
            from zarnexlib import Instrument
            with Instrument(sim.port) as other:
                other.move_to(45000, wait=True, timeout=30)
            os.rename(sim.link + ".away", sim.link)
            again.Init()
            self.assertEqual(wait_idle(again), tango.DevState.ON, again.status())
            self.assertEqual(again.Position, 45000)
            self.assertEqual(set_points(again), (TO_WAVELENGTH(45000, TABLE), 45000))
        finally:
            bench.close()


class RestartDuringAMove(unittest.TestCase):
    """A server stopped while the motor runs (as systemd's or Starter's
    restart does): the controller goes on to the target, and the server that
    starts next finds the move unfinished."""

    def setUp(self) -> None:
        self.bench = Bench()
        # 60000 steps at 6000 a second: ten seconds of motion.
        self.sim = self.bench.simulator("--instant", "--speed", "6000")

    def tearDown(self) -> None:
        self.bench.close()

    def restart_during(self, server, device, request) -> tango.DeviceProxy:
        request(device)
        self.assertEqual(device.state(), tango.DevState.MOVING)
        server.process.send_signal(signal.SIGKILL)
        server.process.wait(timeout=30)
        before = len(self.sim.commands())
        server.start()
        again = server.proxy()
        wait_until(lambda: again.state() != tango.DevState.INIT, 30, "the open's end")
        self.assertEqual(again.state(), tango.DevState.MOVING, again.status())
        self.assertIn("a move started before this server ran", again.status())
        self.assertEqual(moves(self.sim.commands()[before:]), [])
        return again

    def test_the_restarted_server_is_moving_until_the_motor_stops(self) -> None:
        server = self.bench.server(self.sim, RefreshPeriod=200)
        device = server.proxy()
        again = self.restart_during(server, device, lambda d: d.write_attribute("Position", 60000))
        for request in (lambda: again.write_attribute("Wavelength", 500.0),
                        lambda: again.write_attribute("Position", 20000), again.Home, again.Init):
            with self.assertRaises(tango.DevFailed) as refused:
                request()
            self.assertEqual(refused.exception.args[0].reason, "ZARNEX_Refused")
        self.assertEqual(wait_idle(again, timeout=60), tango.DevState.ON, again.status())
        self.assertEqual(again.Position, 60000)
        self.assertEqual(set_points(again)[1], 60000)

    def test_a_motor_that_never_stops_ends_in_fault_after_move_timeout(self) -> None:
        server = self.bench.server(self.sim, RefreshPeriod=200, MoveTimeout=2)
        device = server.proxy()
        again = self.restart_during(server, device, lambda d: d.write_attribute("Position", 60000))
        self.assertEqual(wait_idle(again, timeout=30), tango.DevState.FAULT, again.status())
        self.assertIn("did not end within MoveTimeout, 2 s", again.status())

    def test_a_homing_run_started_before(self) -> None:
        sim = self.bench.simulator("--instant", "--homing-ms", "6000", link="homing")
        server = self.bench.server(sim, RefreshPeriod=200)
        device = server.proxy()
        self.sim = sim
        again = self.restart_during(server, device, lambda d: d.Home())
        self.assertEqual(wait_idle(again, timeout=60), tango.DevState.ON, again.status())
        self.assertEqual(again.Position, 0)


if __name__ == "__main__":
    unittest.main()

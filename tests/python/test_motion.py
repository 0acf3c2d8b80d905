"""zarnexlib.Instrument's motion and its waits against a simulated
controller: moves and the homing run, and their time-outs."""

from __future__ import annotations

import unittest

from zarnexlib import Instrument, ZarnexError
from zarnexlib.errors import HOMING_NEVER_SEEN

from simulator import Simulator
from test_instrument import QUICK, SimulatorCase


class SlowMotionTest(SimulatorCase):
    # Moves take seconds, and the controller answers every move with "OK".
    options = ("--speed", "20000", "--homing-ms", "3000")

    def test_first_status_after_a_move_is_truthful(self) -> None:
        with Instrument(self.sim.port) as mono:
            for _ in range(3):
                target = mono.position() + 40000
                mono.move_to(target)
                self.assertFalse(mono.position_reached())

    def test_first_status_after_home_is_truthful(self) -> None:
        with Instrument(self.sim.port) as mono:
            mono.home(wait=False)
            self.assertTrue(mono.homing_active())

    def test_waits_time_out(self) -> None:
        with Instrument(self.sim.port) as mono:
            with self.assertRaises(TimeoutError):
                mono.home(timeout=0.5)
            with self.assertRaises(TimeoutError):
                mono.move_to(200000, wait=True, timeout=0.5)


class MotionTest(SimulatorCase):
    def test_move_and_home_wait(self) -> None:
        with Instrument(self.sim.port) as mono:
            for target in (25000, -7000):
                mono.move_to(target, wait=True)
                self.assertTrue(mono.position_reached())
                self.assertEqual(mono.position(), target)
            mono.home()
            self.assertFalse(mono.homing_active())
            self.assertEqual(mono.position(), 0)

    def test_position_outside_32_bits_is_refused(self) -> None:
        with Instrument(self.sim.port) as mono:
            for position in (2**31, -(2**31) - 1):
                with self.subTest(position=position), self.assertRaises(ValueError):
                    mono.move_to(position)
            self.assertEqual(mono.position(), 0)


class NeverReachTest(SimulatorCase):
    options = QUICK + ("--never-reach",)

    def test_move_that_never_ends_times_out(self) -> None:
        with Instrument(self.sim.port) as mono, self.assertRaises(TimeoutError):
            mono.move_to(5000, wait=True, timeout=1.0)


class HomingNeverSeenTest(unittest.TestCase):
    def test_a_run_never_seen_active_is_refused(self) -> None:
        # Each answers "not active" at the first status query, as a homing
        # run that has ended would.
        cases = {
            "no answer": ("--no-reply",),
            "a controller on another node": ("--node", "2"),
            "a run shorter than one status query": ("--homing-ms", "1"),
        }
        for case, options in cases.items():
            with self.subTest(case), Simulator("--instant", *options) as sim, Instrument(sim.port) as mono:
                with self.assertRaises(ZarnexError) as raised:
                    mono.home()
                refusal = raised.exception
                self.assertEqual((refusal.call, refusal.code, refusal.meaning),
                                 ("ZARN_HomingRunActive", 0, HOMING_NEVER_SEEN))
                self.assertEqual(str(refusal), "ZARN_HomingRunActive answered 0: the controller never reported a "
                                 "homing run (no answer, a controller on another node, or a run shorter than one "
                                 "status query); the position is not known to be the home position")


if __name__ == "__main__":
    unittest.main()

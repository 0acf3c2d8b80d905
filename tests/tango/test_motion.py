"""Homing and both moves through the device, with the values read back, the
refusals while a move runs, the change events a subscriber receives, and the
simulator's trace checked for commands that nobody asked for."""

from __future__ import annotations

import threading
import time
import unittest
from typing import List, Tuple

import tango

from tango_support import Bench, builtin_table, conversion_library, subscribe, unasked, wait_idle, wait_until

TABLE = builtin_table()
TO_POSITION, TO_WAVELENGTH = conversion_library()


class Events:
    """Change events of State, Wavelength and Position, as a subscriber with
    no polling set up receives them."""

    def __init__(self, device: tango.DeviceProxy) -> None:
        self.device = device
        self.lock = threading.Lock()
        self.got: List[Tuple[str, object, object]] = []
        self.errors: List[str] = []
        self.ids = [subscribe(device, name, self.received)
                    for name in ("State", "Wavelength", "Position")]

    def received(self, event: tango.EventData) -> None:
        with self.lock:
            if event.err:
                self.errors.append(f"{event.attr_name}: {event.errors[0].desc}")
                return
            name = event.attr_name.split("/")[-1].split("#")[0].lower()
            self.got.append((name, event.attr_value.value, event.attr_value.quality))

    def of(self, name: str) -> List[Tuple[object, object]]:
        with self.lock:
            return [(value, quality) for got, value, quality in self.got if got == name]



class Motion(unittest.TestCase):
    def setUp(self) -> None:
        self.bench = Bench()
        # Fast enough to keep the test short, slow enough that a move
        # outlasts several status polls.
        self.sim = self.bench.simulator("--instant", "--speed", "40000", "--homing-ms", "1500")
        self.server = self.bench.server(self.sim, RefreshPeriod=300)
        self.device = self.server.proxy()

    def tearDown(self) -> None:
        self.bench.close()

    def start(self, request) -> float:
        """Runs `request` and answers how long the client waited for it; the
        state must be MOVING when it returns."""
        started = time.monotonic()
        request()
        waited = time.monotonic() - started
        self.assertEqual(self.device.state(), tango.DevState.MOVING, self.device.status())
        return waited

    def test_homing_and_both_moves_read_back(self) -> None:
        events = Events(self.device)
        wait_until(lambda: len(events.of("state")) >= 1, 10, "the subscription's first State event")
        latencies = []

        # The homing run first moves away from 0, so that its end is seen.
        target = 30000
        latencies.append(self.start(lambda: self.device.write_attribute("Position", target)))
        moving = self.device.read_attribute("Position")
        self.assertEqual(moving.quality, tango.AttrQuality.ATTR_CHANGING)
        self.assertEqual(wait_idle(self.device), tango.DevState.ON, self.device.status())
        self.assertEqual(self.device.Position, target)
        self.assertEqual(self.device.Wavelength, TO_WAVELENGTH(target, TABLE))
        self.assertTrue(self.device.PositionReached)

        latencies.append(self.start(self.device.Home))
        self.assertEqual(wait_idle(self.device), tango.DevState.ON, self.device.status())
        self.assertEqual(self.device.Position, 0)
        self.assertFalse(self.device.HomingActive)
        self.assertIn("homed", self.device.status())

        for wavelength in (532.0, 345.7, 999.9):
            latencies.append(self.start(lambda: self.device.write_attribute("Wavelength", wavelength)))
            self.assertEqual(wait_idle(self.device), tango.DevState.ON, self.device.status())
            position = TO_POSITION(wavelength, TABLE)
            self.assertEqual(self.device.Position, position)
            # Read back through the table, as the library reads it: not
            # always the wavelength asked for (345.7 reads back as 345.6).
            self.assertEqual(self.device.Wavelength, TO_WAVELENGTH(position, TABLE))
            self.assertEqual(self.device.read_attribute("Wavelength").quality, tango.AttrQuality.ATTR_VALID)

        print("\nlatency: Tango write or Home until the reply, median "
              f"{sorted(latencies)[len(latencies) // 2] * 1000:.2f} ms, longest {max(latencies) * 1000:.2f} ms "
              f"({len(latencies)} requests; a move takes seconds)")

        # Every MOVING and every return to ON reached the subscriber: five
        # requests, five of each, in turn.
        wait_until(lambda: len(events.of("state")) >= 11, 10, "every State event")
        states = [state for state, _ in events.of("state")]
        self.assertEqual(states, [tango.DevState.ON] + [tango.DevState.MOVING, tango.DevState.ON] * 5)
        self.assertEqual(events.errors, [])
        # The last Position and Wavelength events are the values read back.
        self.assertEqual(events.of("position")[-1], (TO_POSITION(999.9, TABLE), tango.AttrQuality.ATTR_VALID))
        self.assertEqual(events.of("wavelength")[-1],
                         (TO_WAVELENGTH(TO_POSITION(999.9, TABLE), TABLE), tango.AttrQuality.ATTR_VALID))
        self.assertIn((TO_POSITION(532.0, TABLE), tango.AttrQuality.ATTR_VALID), events.of("position"))
        changing = [quality for _, quality in events.of("position")].count(tango.AttrQuality.ATTR_CHANGING)
        self.assertEqual(changing, 5)

        # The trace holds the moves asked for and nothing else: the raw move,
        # the homing run, and each wavelength move from 1200 above.
        asked = ["LA30000", "M", "GOHOSEQ"]
        for wavelength in (532.0, 345.7, 999.9):
            position = TO_POSITION(wavelength, TABLE)
            asked += [f"LA{position + 1200}", "M", f"LA{position}", "M"]
        self.assertEqual(unasked(self.sim.commands(), asked), [])

    def test_refusals_while_moving(self) -> None:
        wavelength_target = 900.0
        self.start(lambda: self.device.write_attribute("Wavelength", wavelength_target))
        requests = {
            "the wavelength move": lambda: self.device.write_attribute("Wavelength", 500.0),
            "the move": lambda: self.device.write_attribute("Position", 20000),
            "Home": self.device.Home,
            "Init": self.device.Init,
        }
        for what, request in requests.items():
            with self.subTest(request=what):
                with self.assertRaises(tango.DevFailed) as refused:
                    request()
                error = refused.exception.args[0]
                self.assertIn(f"{what} refused: a move is running", error.desc)
                self.assertIn("no stop command", error.desc)
        # Reads answer meanwhile, with the values from before the move (0,
        # below the table, where Wavelength is no wavelength).
        self.assertEqual(self.device.read_attribute("Position").quality, tango.AttrQuality.ATTR_CHANGING)
        self.assertEqual(self.device.read_attribute("Wavelength").quality, tango.AttrQuality.ATTR_INVALID)
        self.assertEqual(self.device.Position, 0)
        self.assertEqual(wait_idle(self.device), tango.DevState.ON, self.device.status())
        position = TO_POSITION(wavelength_target, TABLE)
        self.assertEqual(self.device.Wavelength, TO_WAVELENGTH(position, TABLE))
        self.assertEqual(unasked(self.sim.commands(), [f"LA{position + 1200}", "M", f"LA{position}", "M"]), [])

        # A client can widen the attribute's limits; the device still takes
        # only what the library's move takes, and stays ON.
        config = self.device.get_attribute_config("Wavelength")
        config.max_value = "1100"
        self.device.set_attribute_config(config)
        with self.assertRaises(tango.DevFailed) as refused:
            self.device.write_attribute("Wavelength", 1100.0)
        self.assertIn("is outside 200.0 nm to 1000.0 nm", refused.exception.args[0].desc)
        self.assertEqual(self.device.state(), tango.DevState.ON, self.device.status())

        # Once ON again, Init closes and reopens the port: INIT, then ON with
        # the device data read again, and still no move.
        opens = self.sim.commands().count("GPROGSEQ")
        self.device.Init()
        self.assertEqual(self.device.state(), tango.DevState.INIT)
        self.assertEqual(wait_idle(self.device), tango.DevState.ON, self.device.status())
        self.assertGreater(self.sim.commands().count("GPROGSEQ"), opens)
        self.assertEqual(self.device.Position, position)
        self.assertEqual(unasked(self.sim.commands(), [f"LA{position + 1200}", "M", f"LA{position}", "M"]), [])


class MoveTimeoutBeyondTheClock(unittest.TestCase):
    def test_a_move_timeout_of_centuries_lets_a_move_end(self) -> None:
        # 10^10 s is more nanoseconds than a 64-bit clock counts: the guard
        # must not read it as a deadline already passed and give up at once.
        bench = Bench()
        try:
            sim = bench.simulator("--instant", "--speed", "40000")
            device = bench.server(sim, MoveTimeout=1e10, RefreshPeriod=0).proxy()
            self.assertEqual(device.state(), tango.DevState.ON, device.status())
            device.write_attribute("Wavelength", 532.0)
            self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
            self.assertEqual(device.Position, TO_POSITION(532.0, TABLE))
        finally:
            bench.close()


class HomingNeverSeen(unittest.TestCase):
    def test_a_run_shorter_than_one_status_query_is_refused(self) -> None:
        # A homing run over before the first status query answers: it reads
        # as no run at all, as a silent line does, so the device does not
        # take the position for the home position.
        bench = Bench()
        try:
            sim = bench.simulator("--instant", "--homing-ms", "20")
            device = bench.server(sim, RefreshPeriod=0).proxy()
            device.Home()
            self.assertEqual(wait_idle(device), tango.DevState.FAULT, device.status())
            self.assertIn("the controller never reported a homing run", device.status())
            self.assertIn("not known to be the home position", device.status())
            self.assertEqual(unasked(sim.commands(), ["GOHOSEQ"]), [])
        finally:
            bench.close()


if __name__ == "__main__":
    unittest.main()

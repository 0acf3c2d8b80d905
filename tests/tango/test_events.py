"""The events the server pushes itself, so that an archiver (HDB++, which
subscribes to archive events only) and a panel subscribe with no polling set
up by anyone: archive and change events of State, Wavelength and Position;
change events of PositionReached, HomingActive and Status. HDB++ is not
packaged in Debian 12: PyTango subscribers of the archive events see what
it would see.

In Tango's file-database mode no event heartbeat reaches a subscriber, whose
events then time out after about 10 s (docs/tango.md): each test here ends
well before."""

from __future__ import annotations

import threading
import unittest
from typing import Dict, List, Tuple

import tango

from tango_support import _SUBSCRIBED, Bench, builtin_table, conversion_library, wait_idle, wait_until

TABLE = builtin_table()
TO_POSITION, TO_WAVELENGTH = conversion_library()
ARCHIVE = tango.EventType.ARCHIVE_EVENT
CHANGE = tango.EventType.CHANGE_EVENT


class Seen:
    """Every event of the subscriptions, by attribute and kind, in order."""

    def __init__(self) -> None:
        self.lock = threading.Lock()
        self.events: Dict[Tuple[str, str], List[Tuple[object, object]]] = {}
        self.errors: List[str] = []

    def callback(self, attribute: str, kind: str):
        def received(event: tango.EventData) -> None:
            with self.lock:
                if event.err:
                    self.errors.append(f"{attribute} {kind}: {event.errors[0].reason}")
                else:
                    self.events.setdefault((attribute, kind), []).append(
                        (event.attr_value.value, event.attr_value.quality))
        return received

    def of(self, attribute: str, kind: str) -> List[Tuple[object, object]]:
        with self.lock:
            return list(self.events.get((attribute, kind), []))

    def values(self, attribute: str, kind: str) -> List[object]:
        return [value for value, _ in self.of(attribute, kind)]


def subscribe_all(device: tango.DeviceProxy, pairs) -> Seen:
    seen = Seen()
    for attribute, kind in pairs:
        callback = seen.callback(attribute, kind.name)
        _SUBSCRIBED.append((device, callback))
        device.subscribe_event(attribute, kind, callback)
    return seen


class Events(unittest.TestCase):
    def setUp(self) -> None:
        self.bench = Bench()
        self.sim = self.bench.simulator("--instant", "--speed", "200000", "--homing-ms", "600")
        self.device = self.bench.server(self.sim, RefreshPeriod=0).proxy()

    def tearDown(self) -> None:
        self.bench.close()

    def test_an_archive_subscriber_sees_every_move_with_no_polling(self) -> None:
        seen = subscribe_all(self.device, [(a, ARCHIVE) for a in ("State", "Wavelength", "Position")])
        wait_until(lambda: seen.of("State", "ARCHIVE_EVENT"), 5, "the subscription's first State event")
        targets = [532.0, 345.7, 999.9]
        for wavelength in targets:
            self.device.write_attribute("Wavelength", wavelength)
            self.assertEqual(wait_idle(self.device), tango.DevState.ON, self.device.status())
        self.device.write_attribute("Position", 30000)
        self.assertEqual(wait_idle(self.device), tango.DevState.ON, self.device.status())
        wait_until(lambda: len(seen.of("State", "ARCHIVE_EVENT")) >= 9, 5, "every State archive event")
        self.assertEqual(seen.errors, [])
        self.assertEqual(seen.values("State", "ARCHIVE_EVENT"),
                         [tango.DevState.ON] + [tango.DevState.MOVING, tango.DevState.ON] * 4)
        # Each move's end reaches the archive with the values read back.
        valid = tango.AttrQuality.ATTR_VALID
        positions = [p for p, quality in seen.of("Position", "ARCHIVE_EVENT") if quality == valid]
        self.assertEqual(positions[1:], [TO_POSITION(w, TABLE) for w in targets] + [30000])
        wavelengths = [w for w, quality in seen.of("Wavelength", "ARCHIVE_EVENT") if quality == valid]
        self.assertEqual(wavelengths, [TO_WAVELENGTH(TO_POSITION(w, TABLE), TABLE) for w in targets] +
                         [TO_WAVELENGTH(30000, TABLE)])

    def test_change_events_of_the_controller_answers_and_the_status(self) -> None:
        seen = subscribe_all(self.device, [(a, CHANGE) for a in ("PositionReached", "HomingActive", "Status")])
        wait_until(lambda: all(seen.of(a, "CHANGE_EVENT") for a in ("PositionReached", "HomingActive", "Status")),
                   5, "the subscriptions' first events")
        self.device.write_attribute("Position", 40000)
        self.assertEqual(wait_idle(self.device), tango.DevState.ON, self.device.status())
        self.device.Home()
        self.assertEqual(wait_idle(self.device), tango.DevState.ON, self.device.status())
        wait_until(lambda: seen.values("Status", "CHANGE_EVENT")[-1:] == [self.device.status()], 5,
                   "the last Status event")
        self.assertEqual(seen.errors, [])
        homing = seen.values("HomingActive", "CHANGE_EVENT")
        self.assertIn(True, homing)
        self.assertEqual(homing[-1], False)
        self.assertEqual(seen.values("PositionReached", "CHANGE_EVENT")[-1], True)
        statuses = seen.values("Status", "CHANGE_EVENT")
        self.assertTrue(any("moving to position 40000" in s for s in statuses), statuses)
        self.assertTrue(any("homing run" in s for s in statuses), statuses)
        self.assertIn("homed", statuses[-1])


if __name__ == "__main__":
    unittest.main()

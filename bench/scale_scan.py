"""The facility-scale benchmark's scan driver: scans every device named at
once, one thread each, as a sequencer drives many instruments. Each point is
a write of Wavelength; its end is the State change event ON that follows
the MOVING after the write (no polling: the server pushes the events, so a
driver of 16 instruments costs the machine nothing between events). Prints
one JSON line: for each device the scan's seconds (from the first write to
the last ON) and the positions read back, or its error.

    scale_scan.py POINT,POINT,... DEVICE...

Run with Debian's python3, which has PyTango.
"""

from __future__ import annotations

import json
import os
import sys
import threading
import time
from typing import Dict, List

import tango

MOVE_BOUND_S = 120.0  # a bound on a hang, not a judgement of speed


class States:
    """The State change events of one device, in order."""

    def __init__(self) -> None:
        self.condition = threading.Condition()
        self.seen: List[str] = []

    def event(self, event: tango.EventData) -> None:
        with self.condition:
            self.seen.append("error" if event.err else str(event.attr_value.value))
            self.condition.notify_all()

    def mark(self) -> int:
        with self.condition:
            return len(self.seen)

    def end_after(self, mark: int) -> str:
        """The first state after a MOVING seen since `mark` that is not
        MOVING: the move's end."""
        deadline = time.monotonic() + MOVE_BOUND_S
        with self.condition:
            while True:
                after = self.seen[mark:]
                if "MOVING" in after:
                    rest = [s for s in after[after.index("MOVING"):] if s != "MOVING"]
                    if rest:
                        return rest[0]
                left = deadline - time.monotonic()
                if left <= 0:
                    return f"no end within {MOVE_BOUND_S:g} s (seen {after})"
                self.condition.wait(left)


def scan(name: str, points: List[float], result: dict, kept: list, together: threading.Barrier) -> None:
    device = tango.DeviceProxy(name)
    states = States()
    device.subscribe_event("State", tango.EventType.CHANGE_EVENT, states.event)
    kept.append((device, states))
    together.wait()
    positions = []
    began = time.monotonic()
    for point in points:
        mark = states.mark()
        device.write_attribute("Wavelength", point)
        ended = states.end_after(mark)
        if ended != "ON":
            result["error"] = f"the move to {point} ended {ended}: {device.status()}"
            return
        positions.append(device.read_attribute("Position").value)
    result["seconds"] = time.monotonic() - began
    result["positions"] = positions


def main() -> None:
    points = [float(p) for p in sys.argv[1].split(",")]
    names = sys.argv[2:]
    results: Dict[str, dict] = {name: {} for name in names}
    # Subscribed proxies stay alive to the end of the process: PyTango 9.3 can
    # crash when one is destroyed while its events arrive.
    kept: list = []
    # Every scan starts once every device is subscribed.
    together = threading.Barrier(len(names))
    threads = [threading.Thread(target=scan, args=(name, points, results[name], kept, together)) for name in names]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    sys.stdout.write(json.dumps(results) + "\n")
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()

"""One of the load's client processes: it subscribes to State and Wavelength
change events on each device named (and archive events, with --archive, as
an archiver does; no polling is set up anywhere: the server pushes them),
says "ready" on standard output once the first event of each subscription
has come, and reads Position on every device at RATE Hz, timing each read,
until it reads "stop" on standard input. Then it waits for the last State
event of each kind to be ON on every device (or gives up after a bound) and
writes what it saw as one JSON line: for each kind of event the states and
the wavelengths (with their qualities) of each device, and each device's
read latencies.

    subscriber.py RATE [--archive] DEVICE...
"""

from __future__ import annotations

import json
import os
import sys
import threading
import time
from typing import Dict, List

import tango


KINDS = {"change": tango.EventType.CHANGE_EVENT, "archive": tango.EventType.ARCHIVE_EVENT}


class Seen:
    def __init__(self, names: List[str], kinds: List[str]) -> None:
        self.lock = threading.Lock()
        self.states: Dict[str, Dict[str, List[str]]] = {kind: {name: [] for name in names} for kind in kinds}
        self.wavelengths: Dict[str, Dict[str, List[list]]] = {kind: {name: [] for name in names} for kind in kinds}
        self.errors: List[str] = []

    def event(self, kind: str, name: str, attribute: str, event: tango.EventData) -> None:
        with self.lock:
            if event.err:
                self.errors.append(f"{name}/{attribute} {kind}: {event.errors[0].reason} {event.errors[0].desc}")
            elif attribute == "State":
                self.states[kind][name].append(str(event.attr_value.value))
            else:
                self.wavelengths[kind][name].append([event.attr_value.value, str(event.attr_value.quality)])

    def ready(self) -> bool:
        with self.lock:
            return all(all(seen.values()) for seen in self.states.values()) and \
                all(all(seen.values()) for seen in self.wavelengths.values())

    def ended_on(self) -> bool:
        with self.lock:
            return all(states and states[-1] == "ON" for seen in self.states.values() for states in seen.values())


def main() -> None:
    rate = float(sys.argv[1])
    names = sys.argv[2:]
    kinds = ["change"]
    if names[:1] == ["--archive"]:
        names = names[1:]
        kinds.append("archive")
    seen = Seen(names, kinds)
    # Subscribed proxies stay alive to the end of the process: PyTango 9.3 can
    # crash when one is destroyed while its events arrive.
    subscribed = []
    for name in names:
        device = tango.DeviceProxy(name)
        for kind in kinds:
            for attribute in ("State", "Wavelength"):
                device.subscribe_event(attribute, KINDS[kind],
                                       lambda event, k=kind, n=name, a=attribute: seen.event(k, n, a, event))
        subscribed.append(device)
    readers = [tango.DeviceProxy(name) for name in names]
    deadline = time.monotonic() + 30
    while not seen.ready() and time.monotonic() < deadline:
        time.sleep(0.01)
    print("ready" if seen.ready() else "not ready", flush=True)

    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.readline(), stop.set()), daemon=True).start()
    latencies_ms: Dict[str, List[float]] = {name: [] for name in names}
    read_errors: List[str] = []
    period = 1.0 / rate
    next_read = time.monotonic()
    while not stop.is_set():
        for name, reader in zip(names, readers):
            began = time.monotonic()
            try:
                reader.read_attribute("Position")
                latencies_ms[name].append((time.monotonic() - began) * 1000)
            except tango.DevFailed as error:
                read_errors.append(f"{reader.dev_name()}: {error.args[-1].reason} {error.args[0].desc}")
        next_read += period
        time.sleep(max(0.0, next_read - time.monotonic()))

    # The scan's driver saw its last ON; the event may come a moment later.
    deadline = time.monotonic() + 10
    while not seen.ended_on() and time.monotonic() < deadline:
        time.sleep(0.01)
    with seen.lock:
        report = {"states": seen.states, "wavelengths": seen.wavelengths, "event_errors": seen.errors,
                  "latencies_ms": latencies_ms, "read_errors": read_errors}
    sys.stdout.write(json.dumps(report) + "\n")
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()

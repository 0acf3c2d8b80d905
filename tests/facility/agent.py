"""A Tango client program on one of the facility's hosts, run by the test:
PyTango with nothing but TANGO_HOST (from /etc/tangorc) and device names. It
reads requests, one JSON object a line, on standard input and answers each
with one JSON line on standard output: {"ok": RESULT}, or {"error": {...}}
with the DevFailed's reasons and descriptions. Its proxies live as long as
it does, as a control program's do.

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

proxies: Dict[str, tango.DeviceProxy] = {}


def proxy(name: str) -> tango.DeviceProxy:
    """The proxy this program made for `name`, made on its first use."""
    if name not in proxies:
        proxies[name] = tango.DeviceProxy(name)
    return proxies[name]


def plain(value):
    """`value` as JSON has it: states and qualities by name, arrays as lists."""
    if isinstance(value, (tango.DevState, tango.AttrQuality)):
        return str(value)
    if hasattr(value, "tolist"):
        return value.tolist()
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


def wait_state(device: tango.DeviceProxy, until: List[str], timeout: float) -> dict:
    """Polls the state until it is one of `until`; a read that fails (the
    server restarting) is counted and tried again. Reads never reach the
    line, so polling costs the instrument nothing."""
    started = time.monotonic()
    failures: List[str] = []
    state = None
    while time.monotonic() - started < timeout:
        try:
            state = str(device.state())
            if state in until:
                break
        except tango.DevFailed as error:
            failures.append(error.args[-1].reason)
        time.sleep(0.005)
    return {"state": state, "seconds": time.monotonic() - started, "failures": failures}


def scan(name: str, points: List[float], result: dict) -> None:
    """Moves `name` to each wavelength in turn, each as soon as the one
    before has ended ON, and reads the position back; the time from the
    first write to the last ON."""
    device = proxy(name)
    positions = []
    started = time.monotonic()
    for point in points:
        device.write_attribute("Wavelength", point)
        ended = wait_state(device, ["ON", "FAULT", "ALARM"], 120)
        if ended["state"] != "ON":
            result["error"] = f"the move to {point} ended {ended['state']}: {device.status()}"
            return
        positions.append(device.read_attribute("Position").value)
    result["seconds"] = time.monotonic() - started
    result["positions"] = positions


def together(requests: Dict[str, float]) -> dict:
    """Starts a wavelength move on each device, one right after the other,
    then takes every state at once: the moves overlap when each is still
    MOVING after the last has started."""
    starts = {}
    for name, wavelength in requests.items():
        starts[name] = time.monotonic()
        proxy(name).write_attribute("Wavelength", wavelength)
    states_after_all_started = {name: str(proxy(name).state()) for name in requests}
    ends = {}
    for name in requests:
        ended = wait_state(proxy(name), ["ON", "FAULT"], 120)
        ends[name] = time.monotonic()
        if ended["state"] != "ON":
            raise RuntimeError(f"{name} ended {ended['state']}: {proxy(name).status()}")
    return {"states_after_all_started": states_after_all_started,
            "positions": {name: proxy(name).read_attribute("Position").value for name in requests},
            "starts": starts, "ends": ends}


def handle(request: dict):
    action = request["do"]
    name = request.get("name", "")
    if action == "open":
        device = proxy(name)
        return device.dev_name()
    if action == "read":
        value = proxy(name).read_attribute(request["attribute"])
        return {"value": plain(value.value), "quality": str(value.quality)}
    if action == "write":
        proxy(name).write_attribute(request["attribute"], request["value"])
        return str(proxy(name).state())
    if action == "command":
        argument = [request["argument"]] if "argument" in request else []
        return plain(proxy(name).command_inout(request["command"], *argument))
    if action == "state":
        return str(proxy(name).state())
    if action == "status":
        return proxy(name).status()
    if action == "wait":
        return wait_state(proxy(name), request["until"], request.get("timeout", 120))
    if action == "info":
        info = proxy(name).info()
        return {"server_host": info.server_host, "server_id": info.server_id, "access": str(
            proxy(name).get_access_control())}
    if action == "exported":
        return list(tango.Database().get_device_exported_for_class(request["class"]).value_string)
    if action == "user":
        import pwd
        return pwd.getpwuid(os.geteuid()).pw_name
    if action == "scan":
        results = {device: {} for device in request["names"]}
        threads = [threading.Thread(target=scan, args=(device, request["points"], results[device]))
                   for device in request["names"]]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return results
    if action == "together":
        return together(request["moves"])
    raise ValueError(f"no such request: {action}")


def main() -> None:
    for line in sys.stdin:
        request = json.loads(line)
        if request["do"] == "quit":
            break
        try:
            answer = {"ok": handle(request)}
        except tango.DevFailed as error:
            answer = {"error": {"reasons": [e.reason for e in error.args], "descs": [e.desc for e in error.args]}}
        except Exception as error:  # the test sees what went wrong, and goes on asking
            answer = {"error": {"reasons": [type(error).__name__], "descs": [str(error)]}}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()
    # PyTango 9.3 can crash while it finalizes with events still arriving;
    # every answer has been given by now.
    os._exit(0)


if __name__ == "__main__":
    main()

"""Several instruments served by one server process, as facilities often
run them: each device has its own port and its own port thread, so two
devices of one process move at once. And a second server started by mistake
on a port already served does not share it: its device goes to FAULT saying
that the port is in use."""

from __future__ import annotations

import os
import subprocess
import unittest

import tango

from tango_support import Bench, builtin_table, conversion_library, environment_path, free_port, wait_idle, wait_until

TABLE = builtin_table()
TO_POSITION, _ = conversion_library()


class SeveralDevices(unittest.TestCase):
    def setUp(self) -> None:
        self.bench = Bench()
        self.processes = []

    def tearDown(self) -> None:
        for process, log in self.processes:
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=30)
            log.close()
        self.bench.close()

    def start(self, instance: str, devices: dict) -> int:
        """A server INSTANCE with `devices` (name: serial port) in a file
        database of its own; answers its port."""
        port = free_port()
        database = os.path.join(self.bench.folder, f"{instance}.db")
        with open(database, "w") as db:
            names = ", ".join(f'"{name}"' for name in devices)
            db.write(f"ZarnexMonochromator/{instance}/DEVICE/ZarnexMonochromator: {names}\n")
            db.write("".join(f"{name}->SerialPort: {link}\n" for name, link in devices.items()))
        log = open(os.path.join(self.bench.folder, f"{instance}.log"), "w")
        process = subprocess.Popen([environment_path("ZARNEX_TANGO_SERVER"), instance, f"-file={database}",
                                    "-ORBendPoint", f"giop:tcp:127.0.0.1:{port}"], stdout=log,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
        self.processes.append((process, log))
        wait_until(lambda: "Ready to accept request" in open(log.name, errors="replace").read(), 30,
                   f"the server {instance} is ready")
        return port

    def test_two_devices_of_one_process_move_at_once(self) -> None:
        sims = [self.bench.simulator("--instant", "--speed", "20000", link=f"port{k}") for k in (1, 2)]
        port = self.start("two", {"test/zarnex/a": sims[0].link, "test/zarnex/b": sims[1].link})
        devices = [tango.DeviceProxy(f"tango://127.0.0.1:{port}/test/zarnex/{m}#dbase=no") for m in "ab"]
        for device in devices:
            self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
        targets = (800.0, 350.0)
        for device, wavelength in zip(devices, targets):
            device.write_attribute("Wavelength", wavelength)
        # Both move while both are asked: neither waits for the other.
        self.assertEqual([d.state() for d in devices], [tango.DevState.MOVING] * 2)
        for device in devices:
            self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
        for device, wavelength, sim in zip(devices, targets, sims):
            self.assertEqual(device.Position, TO_POSITION(wavelength, TABLE))
            self.assertIn(sim.link, device.status())

    def test_a_second_server_on_a_port_already_served(self) -> None:
        sim = self.bench.simulator("--instant")
        first = self.start("first", {"test/zarnex/first": sim.link})
        second = self.start("second", {"test/zarnex/second": sim.link})
        serving = tango.DeviceProxy(f"tango://127.0.0.1:{first}/test/zarnex/first#dbase=no")
        refused = tango.DeviceProxy(f"tango://127.0.0.1:{second}/test/zarnex/second#dbase=no")
        self.assertEqual(wait_idle(serving), tango.DevState.ON, serving.status())
        self.assertEqual(wait_idle(refused), tango.DevState.FAULT, refused.status())
        self.assertIn(sim.link, refused.status())
        self.assertIn("in use", refused.status())
        # The first one goes on, untouched.
        serving.write_attribute("Position", 20000)
        self.assertEqual(wait_idle(serving), tango.DevState.ON, serving.status())
        self.assertEqual(serving.Position, 20000)


if __name__ == "__main__":
    unittest.main()

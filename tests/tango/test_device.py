"""The device as a client finds it: its interface, its units and limits, the
device data it read, and the states of its open (INIT, ON, FAULT)."""

from __future__ import annotations

import os
import pty
import re
import signal
import subprocess
import unittest

import tango

from tango_support import Bench, builtin_table, environment_path, free_port, wait_idle, wait_until


class Interface(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.bench = Bench()
        cls.sim = cls.bench.simulator("--instant")
        cls.server = cls.bench.server(cls.sim)
        cls.device = cls.server.proxy()

    @classmethod
    def tearDownClass(cls) -> None:
        cls.bench.close()

    def test_attributes_units_and_limits(self) -> None:
        expected = {
            # name: (type, writable, unit, min, max, format)
            "Wavelength": (tango.CmdArgType.DevDouble, tango.AttrWriteType.READ_WRITE, "nm", "200", "1000", "%6.1f"),
            "Position": (tango.CmdArgType.DevLong, tango.AttrWriteType.READ_WRITE, "steps", "Not specified",
                         "Not specified", "%d"),
            "Identifier": (tango.CmdArgType.DevLong, tango.AttrWriteType.READ, "", "Not specified", "Not specified",
                           "%d"),
            "CalibrationTable": (tango.CmdArgType.DevLong, tango.AttrWriteType.READ, "steps", "Not specified",
                                 "Not specified", "%d"),
            "PositionReached": (tango.CmdArgType.DevBoolean, tango.AttrWriteType.READ, "", "Not specified",
                                "Not specified", None),
            "HomingActive": (tango.CmdArgType.DevBoolean, tango.AttrWriteType.READ, "", "Not specified",
                             "Not specified", None),
        }
        names = {a.name for a in self.device.attribute_list_query()}
        self.assertEqual(names, set(expected) | {"State", "Status"})
        for name, (kind, writable, unit, low, high, form) in expected.items():
            with self.subTest(attribute=name):
                config = self.device.get_attribute_config(name)
                self.assertEqual((config.data_type, config.writable), (kind, writable))
                self.assertEqual((config.unit, config.min_value, config.max_value), (unit, low, high))
                if form is not None:
                    self.assertEqual(config.format, form)
        table = self.device.get_attribute_config("CalibrationTable")
        self.assertEqual((table.data_format, table.max_dim_x), (tango.AttrDataFormat.SPECTRUM, 81))

    def test_commands_and_the_missing_stop(self) -> None:
        commands = {c.cmd_name for c in self.device.command_list_query()}
        self.assertEqual(commands, {"Home", "Init", "State", "Status"})
        # Said where a client looks for it, so that nobody looks for a Stop.
        self.assertIn("There is no Stop command", self.device.description())
        self.assertIn("controller's command set has none", self.device.description())

    def test_device_data_of_the_built_in_instrument(self) -> None:
        self.assertEqual(self.device.state(), tango.DevState.ON)
        self.assertEqual(self.device.Identifier, 65610042)
        self.assertEqual(list(self.device.CalibrationTable), builtin_table())
        # The open reads the position and the status too; the simulator
        # starts at 0, at rest, no homing run.
        self.assertEqual(self.device.Position, 0)
        self.assertEqual(self.device.Wavelength, 190.0)  # below the table's range
        self.assertTrue(self.device.PositionReached)
        self.assertFalse(self.device.HomingActive)
        self.assertIn(self.sim.link, self.device.status())
        for name in ("Wavelength", "Position", "Identifier", "CalibrationTable"):
            self.assertEqual(self.device.read_attribute(name).quality, tango.AttrQuality.ATTR_VALID, name)

    def test_a_wavelength_outside_the_limits_is_refused_before_anything_is_sent(self) -> None:
        before = len(self.sim.commands())
        for wavelength in (199.9, 1000.1, 1200.0, -5.0):
            with self.subTest(wavelength=wavelength):
                with self.assertRaises(tango.DevFailed) as refused:
                    self.device.write_attribute("Wavelength", wavelength)
                self.assertEqual(refused.exception.args[0].reason, "API_WAttrOutsideLimit")
                self.assertEqual(self.device.state(), tango.DevState.ON)
        sent = self.sim.commands()[before:]
        self.assertEqual([c for c in sent if c.startswith("LA") or c == "M"], [], sent)

    def test_the_server_holds_no_controlling_terminal(self) -> None:
        # Started in the foreground of a terminal, from a shell (a child of
        # the session leader) and as the session leader itself: the library's
        # messages would wait there for Enter, so the server gives it up.
        for through_shell in (True, False):
            with self.subTest(through_shell=through_shell):
                self.assertEqual(self.terminal_of_server_on_a_terminal(through_shell), 0,
                                 "the server still has its controlling terminal")

    def terminal_of_server_on_a_terminal(self, through_shell: bool) -> int:
        port = free_port()
        database = os.path.join(self.bench.folder, f"terminal-{port}.db")
        with open(database, "w") as db:
            db.write('ZarnexMonochromator/term/DEVICE/ZarnexMonochromator: "test/zarnex/term"\n'
                     f"test/zarnex/term->SerialPort: {self.bench.folder}/none\n")
        command = [environment_path("ZARNEX_TANGO_SERVER"), "term", f"-file={database}", "-ORBendPoint",
                   f"giop:tcp:127.0.0.1:{port}"]
        pid, terminal = pty.fork()
        if pid == 0:
            if through_shell:
                os.execv("/bin/sh", ["sh", "-c", '"$@" & echo "server $!"; wait', "sh", *command])
            os.execv(command[0], command)
        server = pid
        try:
            output = b""

            def ready() -> bool:
                nonlocal output
                output += os.read(terminal, 4096)
                return b"Ready to accept request" in output

            wait_until(ready, 30, "the server on a terminal says it is ready")
            if through_shell:
                server = int(re.search(rb"server (\d+)", output).group(1))
            with open(f"/proc/{server}/stat") as stat:
                return int(stat.read().rsplit(")", 1)[1].split()[4])
        finally:
            os.kill(server, signal.SIGTERM)
            os.waitpid(pid, 0)
            os.close(terminal)


class OpenStates(unittest.TestCase):
    """INIT while the port opens, ON when idle, FAULT when it cannot open or
    the device data is refused, with Status naming the port and the call."""

    def setUp(self) -> None:
        self.bench = Bench()

    def tearDown(self) -> None:
        self.bench.close()

    def test_init_then_on(self) -> None:
        # Every reply late, so that the open lasts long enough to be seen.
        sim = self.bench.simulator("--instant", "--reply-delay", "60")
        server = self.bench.server(sim, wait_on=False)
        device = server.proxy()
        seen = [device.state()]
        wait_until(lambda: seen.append(device.state()) or seen[-1] != tango.DevState.INIT, 60, "the open's end")
        self.assertEqual(seen[0], tango.DevState.INIT, seen)
        self.assertEqual(seen[-1], tango.DevState.ON, device.status())

    def test_faults_of_the_open(self) -> None:
        # A table the read-back cannot search: its magnitudes fall.
        decreasing = os.path.join(self.bench.folder, "decreasing.table")
        with open(decreasing, "w") as out:
            out.write("\n".join(str(90000 - 1000 * k) for k in range(81)) + "\n")
        cases = [
            # (simulator options or None for no port, properties, words the Status must hold)
            (None, {}, ["cannot open", "no such device", "ZARN_OpenConnection answered -1"]),
            (["--instant", "--identifier", "12345678"], {},
             ["ZARN_GetDeviceData answered -2", "carries no instrument identifier"]),
            (["--instant", "--identifier", "656100000"], {},
             ["ZARN_GetDeviceData answered -3", "not an instrument's"]),
            (["--instant", "--version-text", "OTHER 1.0"], {}, ["ZARN_GetDeviceData answered -1"]),
            (["--instant", "--table", decreasing], {},
             ["the calibration table the controller holds cannot be used: entry 1 (210.0) is 89000"]),
            # A controller on another node answers nothing.
            (["--instant", "--node", "2"], {}, ["ZARN_GetDeviceData answered -1", "(node 1)"]),
            (["--instant"], {"Node": "many"}, ["Node does not read"]),
            (["--instant"], {"MoveTimeout": "0"}, ["MoveTimeout"]),
        ]
        for options, properties, words in cases:
            with self.subTest(options=options, properties=properties):
                sim = self.bench.simulator(*options, link=f"port{len(self.bench.simulators)}") if options else None
                server = self.bench.server(sim, **properties)
                device = server.proxy()
                self.assertEqual(wait_idle(device), tango.DevState.FAULT, device.status())
                status = device.status()
                self.assertIn(server.properties["SerialPort"], status)
                for word in words:
                    self.assertIn(word, status)
                self.assertIn("Init opens it again", status)
                # Nothing to read, and nothing may be asked of it.
                self.assertEqual(device.read_attribute("Position").quality, tango.AttrQuality.ATTR_INVALID)
                for request in (lambda: device.write_attribute("Position", 100), device.Home):
                    with self.assertRaises(tango.DevFailed) as refused:
                        request()
                    self.assertIn("FAULT", refused.exception.args[0].desc)
                if sim is not None:
                    self.assertEqual([c for c in sim.commands() if c not in ("VER", "GPROGSEQ")], [])

    def test_a_node_above_255_takes_raw_moves_only(self) -> None:
        # The library's wavelength moves take nodes up to 255; raw moves and
        # queries any 16-bit node.
        sim = self.bench.simulator("--instant", "--node", "300", "--speed", "100000")
        device = self.bench.server(sim, Node=300).proxy()
        self.assertEqual(device.state(), tango.DevState.ON, device.status())
        with self.assertRaises(tango.DevFailed) as refused:
            device.write_attribute("Wavelength", 500.0)
        self.assertIn("wavelength moves take node numbers up to 255, and the Node property is 300",
                      refused.exception.args[0].desc)
        self.assertEqual(device.state(), tango.DevState.ON)
        device.write_attribute("Position", 20000)
        self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
        self.assertEqual(device.Position, 20000)
        self.assertEqual([c for c in sim.commands() if c.startswith("LA")], ["LA20000"])

    def test_without_a_database_there_are_no_properties(self) -> None:
        # -nodb -dlist starts the device, but it has no SerialPort: FAULT,
        # saying why.
        port = free_port()
        log = open(os.path.join(self.bench.folder, "nodb.log"), "w")
        server = subprocess.Popen([environment_path("ZARNEX_TANGO_SERVER"), "nodb", "-nodb", "-dlist",
                                   "test/zarnex/nodb", "-ORBendPoint", f"giop:tcp:127.0.0.1:{port}"],
                                  stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            wait_until(lambda: "Ready to accept request" in open(log.name).read(), 30, "the server is ready")
            device = tango.DeviceProxy(f"tango://127.0.0.1:{port}/test/zarnex/nodb#dbase=no")
            self.assertEqual(wait_idle(device), tango.DevState.FAULT)
            self.assertIn("SerialPort is not set", device.status())
            self.assertIn("-nodb", device.status())
        finally:
            server.terminate()
            server.wait(timeout=30)
            log.close()


if __name__ == "__main__":
    unittest.main()

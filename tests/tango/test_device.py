"""The device as a client finds it: its interface, its units and limits, the
descriptions and the properties a wizard offers, the device data it read, a
position outside the table, and the states of its open (INIT, ON, FAULT)."""

from __future__ import annotations

import os
import pty
import re
import signal
import subprocess
import unittest

import tango

from tango_support import Bench, builtin_table, environment_path, free_port, moves, wait_idle, wait_until

TABLE = builtin_table()
# The library's own moves go from the table's first entry to its last plus
# the approach offset (a wavelength move starts 1200 above its target).
LOWEST, HIGHEST = TABLE[0], TABLE[-1] + 1200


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
            "Position": (tango.CmdArgType.DevLong, tango.AttrWriteType.READ_WRITE, "steps", str(LOWEST),
                         str(HIGHEST), "%d"),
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
        self.assertTrue(self.device.PositionReached)
        self.assertFalse(self.device.HomingActive)
        self.assertIn(self.sim.link, self.device.status())
        for name in ("Position", "Identifier", "CalibrationTable"):
            self.assertEqual(self.device.read_attribute(name).quality, tango.AttrQuality.ATTR_VALID, name)
        # 0 is below the table: the library reads it back as 190.0, which is
        # no wavelength anyone measured.
        self.assertEqual(self.device.read_attribute("Wavelength").quality, tango.AttrQuality.ATTR_INVALID)
        self.assertIn("position 0 is outside the calibration table", self.device.status())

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

    def test_a_position_outside_its_limits_is_refused_before_anything_is_sent(self) -> None:
        before = len(self.sim.commands())
        for position in (-5, LOWEST - 1, HIGHEST + 1, 2 ** 31 - 1):
            with self.subTest(position=position):
                with self.assertRaises(tango.DevFailed) as refused:
                    self.device.write_attribute("Position", position)
                self.assertEqual(refused.exception.args[0].reason, "API_WAttrOutsideLimit")
        # A client can widen the attribute's limits; the device still keeps
        # its own, and says which.
        config = self.device.get_attribute_config("Position")
        try:
            config.min_value, config.max_value = "-100000", str(2 ** 31 - 1)
            self.device.set_attribute_config(config)
            for position in (-5, 2 ** 31 - 1):
                with self.subTest(widened=position):
                    with self.assertRaises(tango.DevFailed) as refused:
                        self.device.write_attribute("Position", position)
                    self.assertEqual(refused.exception.args[0].reason, "ZARNEX_Refused")
                    self.assertIn(f"the position {position} is outside {LOWEST} to {HIGHEST}",
                                  refused.exception.args[0].desc)
        finally:
            config.min_value, config.max_value = str(LOWEST), str(HIGHEST)
            self.device.set_attribute_config(config)
        self.assertEqual(self.device.state(), tango.DevState.ON)
        self.assertEqual(moves(self.sim.commands()[before:]), [])

    def test_the_wizards_offer_the_device_properties(self) -> None:
        # What Jive's and Astor's wizards ask the server's admin device:
        # name, description and default of each device property.
        admin = tango.DeviceProxy(f"tango://127.0.0.1:{self.server.port}/dserver/ZarnexMonochromator/test#dbase=no")
        answer = list(admin.command_inout("QueryWizardDevProperty", "ZarnexMonochromator"))
        offered = {answer[i]: (answer[i + 1], answer[i + 2]) for i in range(0, len(answer), 3)}
        # Tango's words for a property without a default.
        none = "Not specified"
        defaults = {"SerialPort": none, "Node": "1", "RefreshPeriod": "1000", "MoveTimeout": "600",
                    "PositionMinimum": none, "PositionMaximum": none}
        self.assertEqual(set(offered), set(defaults))
        for name, default in defaults.items():
            with self.subTest(property=name):
                description, given = offered[name]
                self.assertEqual(given, default)
                self.assertGreater(len(description), 30, description)

    def test_descriptions_and_the_documentation(self) -> None:
        info = self.device.info()
        self.assertNotIn("Uninitialised", info.dev_type)
        self.assertTrue(info.doc_url.endswith("/tango.md"), info.doc_url)
        for command in self.device.command_list_query():
            with self.subTest(command=command.cmd_name):
                self.assertNotIn("Uninitialised", command.in_type_desc)
                self.assertNotIn("Uninitialised", command.out_type_desc)
        self.assertIn("MOVING", self.device.command_query("Home").out_type_desc)

    def test_a_server_on_a_terminal_ends_when_the_terminal_closes(self) -> None:
        # As a shell's job ends with its terminal: the server would otherwise
        # hold its Tango port and the serial port after the terminal window
        # is closed, and the next start would fail.
        child, terminal, _ = self.start_on_a_terminal("closing", through_shell=False)
        try:
            os.close(terminal)
            terminal = -1
            ended = []
            wait_until(lambda: ended.append(os.waitpid(child, os.WNOHANG)) or ended[-1][0] == child, 20,
                       "the server's end once its terminal closed")
            child = -1
            self.assertEqual(os.waitstatus_to_exitcode(ended[-1][1]), 0)
        finally:
            if terminal >= 0:
                os.close(terminal)
            if child > 0:
                os.kill(child, signal.SIGKILL)
                os.waitpid(child, 0)

    def test_the_server_holds_no_controlling_terminal(self) -> None:
        # Started in the foreground of a terminal, from a shell (a child of
        # the session leader) and as the session leader itself: the library's
        # messages would wait there for Enter, so the server gives it up.
        for through_shell in (True, False):
            with self.subTest(through_shell=through_shell):
                child, terminal, server = self.start_on_a_terminal("term", through_shell)
                try:
                    with open(f"/proc/{server}/stat") as stat:
                        tty = int(stat.read().rsplit(")", 1)[1].split()[4])
                    self.assertEqual(tty, 0, "the server still has its controlling terminal")
                finally:
                    os.kill(server, signal.SIGTERM)
                    os.waitpid(child, 0)
                    os.close(terminal)

    def start_on_a_terminal(self, instance: str, through_shell: bool):
        """A server INSTANCE started in the foreground of a new terminal, as
        the session leader or from a shell, once it says it is ready: the
        terminal's child (to reap), the terminal's master, the server's pid."""
        port = free_port()
        database = os.path.join(self.bench.folder, f"{instance}-{port}.db")
        with open(database, "w") as db:
            db.write(f'ZarnexMonochromator/{instance}/DEVICE/ZarnexMonochromator: "test/zarnex/{instance}"\n'
                     f"test/zarnex/{instance}->SerialPort: {self.bench.folder}/none\n")
        command = [environment_path("ZARNEX_TANGO_SERVER"), instance, f"-file={database}", "-ORBendPoint",
                   f"giop:tcp:127.0.0.1:{port}"]
        child, terminal = pty.fork()
        if child == 0:
            if through_shell:
                os.execv("/bin/sh", ["sh", "-c", '"$@" & echo "server $!"; wait', "sh", *command])
            os.execv(command[0], command)
        output = b""

        def ready() -> bool:
            nonlocal output
            output += os.read(terminal, 4096)
            return b"Ready to accept request" in output

        wait_until(ready, 30, "the server on a terminal says it is ready")
        server = int(re.search(rb"server (\d+)", output).group(1)) if through_shell else child
        return child, terminal, server


class OutsideTheTable(unittest.TestCase):
    def test_limits_from_the_properties_and_positions_outside_the_table(self) -> None:
        # Limits given as properties, wider than the table's. Below and above
        # the table the library reads 190.0 and 1010.0, which are no
        # wavelengths: invalid, and Status says why.
        bench = Bench()
        try:
            sim = bench.simulator("--instant", "--speed", "1000000")
            device = bench.server(sim, PositionMinimum=0, PositionMaximum=120000, RefreshPeriod=0).proxy()
            config = device.get_attribute_config("Position")
            self.assertEqual((config.min_value, config.max_value), ("0", "120000"))
            for position, outside in ((118000, True), (TABLE[40], False), (5000, True)):
                with self.subTest(position=position):
                    device.write_attribute("Position", position)
                    self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
                    self.assertEqual(device.Position, position)
                    wavelength = device.read_attribute("Wavelength")
                    if outside:
                        self.assertEqual(wavelength.quality, tango.AttrQuality.ATTR_INVALID)
                        self.assertIn(f"position {position} is outside the calibration table", device.status())
                    else:
                        self.assertEqual((wavelength.value, wavelength.quality), (600.0, tango.AttrQuality.ATTR_VALID))
                        self.assertNotIn("outside", device.status())
        finally:
            bench.close()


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
        # A property that is wrong cannot be mended by Init in a file database:
        # Tango reads the file at the server's start only.
        restart = "correct the file and start the server again"
        reopen = "Init opens it again"
        cases = [
            # (simulator options or None for no port, properties, words the Status must hold)
            (None, {}, ["cannot open", "no such device", "ZARN_OpenConnection answered -1", reopen]),
            (["--instant", "--identifier", "12345678"], {},
             ["ZARN_GetDeviceData answered -2", "carries no instrument identifier", reopen]),
            (["--instant", "--identifier", "656100000"], {},
             ["ZARN_GetDeviceData answered -3", "not an instrument's", reopen]),
            (["--instant", "--version-text", "OTHER 1.0"], {}, ["ZARN_GetDeviceData answered -1", reopen]),
            (["--instant", "--table", decreasing], {},
             ["the calibration table the controller holds cannot be used: entry 1 (210.0) is 89000", reopen]),
            # A controller on another node answers nothing.
            (["--instant", "--node", "2"], {}, ["ZARN_GetDeviceData answered -1", "(node 1)", reopen]),
            (["--instant"], {"Node": "many"}, ["Node does not read", restart]),
            (["--instant"], {"MoveTimeout": "0"}, ["MoveTimeout", restart]),
            (["--instant"], {"SerialPort": '""'}, ["the device property SerialPort is empty", restart]),
            (["--instant"], {"PositionMinimum": "50000", "PositionMaximum": "40000"},
             ["PositionMinimum", "above PositionMaximum", restart]),
        ]
        for options, properties, words in cases:
            with self.subTest(options=options, properties=properties):
                sim = self.bench.simulator(*options, link=f"port{len(self.bench.simulators)}") if options else None
                server = self.bench.server(sim, **properties)
                device = server.proxy()
                self.assertEqual(wait_idle(device), tango.DevState.FAULT, device.status())
                status = device.status()
                if "SerialPort" not in properties:
                    self.assertIn(server.properties["SerialPort"], status)
                for word in words:
                    self.assertIn(word, status)
                self.assertFalse(restart in words and reopen in status, status)
                # Nothing to read, and nothing may be asked of it.
                self.assertEqual(device.read_attribute("Position").quality, tango.AttrQuality.ATTR_INVALID)
                for request in (lambda: device.write_attribute("Position", 20000), device.Home):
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

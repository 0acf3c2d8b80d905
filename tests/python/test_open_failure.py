"""Why a port did not open: the package names the one reason the `zarnex`
tool names, in the same message, for each kind of failed open. Every case
runs through both, the package in this process and the real tool as
`zarnex --port X position`."""

from __future__ import annotations

import contextlib
import os
import subprocess
import sys
import tempfile
import unittest
from typing import Iterator, Optional, Tuple

from zarnexlib import Instrument, ZarnexError

from simulator import Simulator, tool_path

TOOL_PREFIX = "zarnex: "


def tool_message(port: str) -> str:
    done = subprocess.run([tool_path("ZARNEX_TOOL"), "--port", port, "position"], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=60)
    if done.returncode != 1:
        raise AssertionError(f"zarnex --port {port} position: exit status {done.returncode}: {done.stderr}")
    lines = [line for line in done.stderr.splitlines() if line.startswith(TOOL_PREFIX)]
    if len(lines) != 1:
        raise AssertionError(f"zarnex --port {port} position: {done.stderr!r}")
    return lines[0][len(TOOL_PREFIX):]


def package_error(port: str) -> ZarnexError:
    try:
        Instrument(port).close()
    except ZarnexError as error:
        return error
    raise AssertionError(f"{port} opened")


@contextlib.contextmanager
def held_port() -> Iterator[str]:
    """A simulator's port that another open Instrument holds."""
    with Simulator("--instant") as sim, Instrument(sim.port):
        yield sim.port


@contextlib.contextmanager
def refused_port() -> Iterator[str]:
    """A simulator's port whose mode lets nobody open it."""
    with Simulator("--instant") as sim:
        os.chmod(sim.port, 0)
        yield sim.port


@unittest.skipIf(sys.platform == "win32", "the reasons are found with POSIX's open, isatty and flock")
class SameReasonAsTheToolTest(unittest.TestCase):
    def check(self, port: str, path: str, reason: Optional[str]) -> Tuple[str, str]:
        """The package's message and the tool's for ``port``, checked against
        each other and against the expected reason (its start, when it is
        None: the whole message is then the tool's)."""
        raised = package_error(port)
        by_tool = tool_message(port)
        self.assertIsInstance(raised, OSError)
        self.assertEqual((raised.call, raised.code), ("ZARN_OpenConnection", -1))
        self.assertEqual(str(raised), by_tool)
        if reason is not None:
            self.assertEqual(by_tool, f"ZARN_OpenConnection answered -1: cannot open {path}: {reason}")
        return str(raised), by_tool

    def test_reasons(self) -> None:
        folder = tempfile.mkdtemp(prefix="zarnex-open-")
        self.addCleanup(os.rmdir, folder)
        cases = [
            ("a missing path", "/dev/zarnex-no-such-port", "/dev/zarnex-no-such-port", "no such device"),
            # A name without a slash is a device under /dev/.
            ("a missing name", "zarnex-no-such-port", "/dev/zarnex-no-such-port", "no such device"),
            ("not a terminal", "/dev/null", "/dev/null", "not a serial device"),
            ("a directory", folder, folder, "not a serial device"),
        ]
        for case, port, path, reason in cases:
            with self.subTest(case):
                self.check(port, path, reason)
        with self.subTest("held by another open Instrument"), held_port() as port:
            self.check(port, port, "in use by another program")

    @unittest.skipIf(os.geteuid() == 0, "root opens a device whatever its mode (CAP_DAC_OVERRIDE), so a refused "
                                        "open cannot be shown")
    def test_permission_denied(self) -> None:
        with refused_port() as port:
            message, _ = self.check(port, port, None)
        self.assertTrue(message.startswith(f"ZARN_OpenConnection answered -1: cannot open {port}: permission denied"
                                           ": the device belongs to the group '"), message)
        self.assertTrue(message.endswith("(on Debian, serial ports belong to the group 'dialout')"), message)


if __name__ == "__main__":
    unittest.main()

"""The Tango guide's first device, as it stands in docs/tango.md and in its
order: the file database shown first, then the server started with its start
command on it, against a simulated controller, and the PyTango client run;
its output must end as the guide shows. Then the README's Tango lines, as
they stand there, against the same server: the move they start must end at
their wavelength, and their output be the README's. The guide's port, the
simulator's link /tmp/zarnex-port, stands for the test's simulator, and the
endpoint port, 10000, for one of the test's own.

    ZARNEX_TANGO_GUIDE=docs/tango.md ZARNEX_README=README.md test_readme.py
"""

from __future__ import annotations

import os
import re
import shlex
import subprocess
import sys
import unittest

import tango

from tango_support import Bench, environment_path, free_port, wait_idle, wait_until

EXAMPLE_PORT = "/tmp/zarnex-port"
FIRST_DEVICE = "A first device, on a file database"


def blocks_of(text: str):
    return re.findall(r"^```(\w+)\n(.*?)^```$", text, re.S | re.M)


def first_device_blocks(guide: str):
    with open(guide, encoding="utf-8") as source:
        text = source.read()
    section = re.search(rf"^## {re.escape(FIRST_DEVICE)}\n(.*?)^## ", text, re.S | re.M)
    if section is None:
        raise AssertionError(f"{guide} has no section '{FIRST_DEVICE}'")
    return blocks_of(section.group(1))


def readme_tango_lines(readme: str):
    """The README's Tango client and the output shown after it."""
    with open(readme, encoding="utf-8") as source:
        blocks = blocks_of(source.read())
    for number, (kind, code) in enumerate(blocks):
        if kind == "python" and re.search(r"^import tango$", code, re.M):
            following = blocks[number + 1] if number + 1 < len(blocks) else ("", "")
            if following[0] != "text":
                raise AssertionError(f"{readme}: no output shown after the Tango lines")
            return code, following[1]
    raise AssertionError(f"{readme} has no Tango lines")


def run_client(code: str, port: int) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-c", code.replace("10000", str(port))],
                          capture_output=True, text=True, timeout=120)


class ReadmeTango(unittest.TestCase):
    def test_the_guides_first_device_and_the_readmes_lines(self) -> None:
        blocks = first_device_blocks(environment_path("ZARNEX_TANGO_GUIDE"))
        taste, taste_output = readme_tango_lines(environment_path("ZARNEX_README"))
        kinds = [kind for kind, _ in blocks]
        self.assertEqual(kinds, ["text", "sh", "python", "text"])
        database, client, expected = blocks[0][1], blocks[2][1], blocks[3][1]
        # The start command finds the file that the guide wrote, where the
        # simulator the guide started serves the port.
        start = [line for line in blocks[1][1].splitlines() if "ZarnexMonochromator " in line]
        self.assertEqual(len(start), 1, blocks[1][1])
        self.assertIn(f"SerialPort: {EXAMPLE_PORT}", database)
        self.assertIn(f"--link {EXAMPLE_PORT} &", blocks[1][1])
        self.assertIn("-file=zarnex.db", start[0])

        bench = Bench()
        try:
            sim = bench.simulator("--instant", "--speed", "100000")
            port = free_port()
            with open(os.path.join(bench.folder, "zarnex.db"), "w") as db:
                db.write(database.replace(EXAMPLE_PORT, sim.link))
            words = shlex.split(start[0].split("#")[0].replace("10000", str(port)))
            self.assertTrue(words[0].endswith("/ZarnexMonochromator"), words)
            log = open(os.path.join(bench.folder, "server.log"), "w")
            server = subprocess.Popen([environment_path("ZARNEX_TANGO_SERVER"), *words[1:]], cwd=bench.folder,
                                      stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            try:
                wait_until(lambda: "Ready to accept request" in open(log.name).read() or server.poll() is not None,
                           30, "the server says it is ready")
                done = run_client(client, port)
                self.assertEqual(done.returncode, 0, done.stderr)
                got = done.stdout.replace(sim.link, EXAMPLE_PORT).splitlines()
                want = expected.splitlines()
                self.assertEqual(got[-len(want):], want, done.stdout)

                # The README's lines, with the device at rest where the
                # guide's client left it: they move it elsewhere and wait.
                device = tango.DeviceProxy(f"tango://127.0.0.1:{port}/lab/zarnex/1#dbase=no")
                self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
                device.Wavelength = 600.0
                self.assertEqual(wait_idle(device), tango.DevState.ON, device.status())
                done = run_client(taste, port)
                self.assertEqual(done.returncode, 0, done.stderr)
                want = [line for line in taste_output.splitlines() if line]
                self.assertEqual(done.stdout.splitlines()[-len(want):], want, done.stdout)
                self.assertEqual(device.state(), tango.DevState.ON, device.status())
                self.assertEqual(device.Wavelength, 532.0)
            finally:
                server.terminate()
                server.wait(timeout=30)
                log.close()
        finally:
            bench.close()


if __name__ == "__main__":
    unittest.main()

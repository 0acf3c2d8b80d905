"""The README's Tango section, as it stands there and in its order: the file
database shown first, then the server started with its start command on it,
against a simulated controller, and the PyTango client run; its output must
end as the README shows. The README's port, the simulator's link
/tmp/zarnex-port, stands for the test's simulator, and its endpoint port,
10000, for one of the test's own.

    test_readme.py README.md
"""

from __future__ import annotations

import os
import re
import shlex
import subprocess
import sys
import unittest

from tango_support import Bench, environment_path, free_port, wait_until

README = os.environ.get("ZARNEX_README", "")
EXAMPLE_PORT = "/tmp/zarnex-port"


def tango_blocks(readme: str):
    with open(readme, encoding="utf-8") as source:
        text = source.read()
    section = re.search(r"^## Tango\n(.*?)^## ", text, re.S | re.M)
    if section is None:
        raise AssertionError("README.md has no Tango section")
    return re.findall(r"^```(\w+)\n(.*?)^```$", section.group(1), re.S | re.M)


class ReadmeTango(unittest.TestCase):
    def test_the_sections_examples(self) -> None:
        blocks = tango_blocks(README)
        kinds = [kind for kind, _ in blocks]
        self.assertEqual(kinds, ["text", "sh", "python", "text"])
        database, client, expected = blocks[0][1], blocks[2][1], blocks[3][1]
        # The start command finds the file that the README wrote, where the
        # simulator the README started serves the port.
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
                done = subprocess.run([sys.executable, "-c", client.replace("10000", str(port))],
                                      capture_output=True, text=True, timeout=120)
            finally:
                server.terminate()
                server.wait(timeout=30)
                log.close()
            self.assertEqual(done.returncode, 0, done.stderr)
            got = done.stdout.replace(sim.link, EXAMPLE_PORT).splitlines()
            want = expected.splitlines()
            self.assertEqual(got[-len(want):], want, done.stdout)
        finally:
            bench.close()


if __name__ == "__main__":
    unittest.main()

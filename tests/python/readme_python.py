"""Runs every ```python block of the README and the guides, as it stands
there, against a simulated controller: the one port name the examples use,
"/dev/ttyUSB0", is replaced by the simulator's device path, and nothing else
changes. A Tango client (a block that imports tango) talks to the device
server instead: tests/tango/test_readme.py runs it, with the server.

    readme_python.py DOCUMENT...
"""

from __future__ import annotations

import re
import subprocess
import sys

from simulator import Simulator

EXAMPLE_PORT = '"/dev/ttyUSB0"'
BLOCK = re.compile(r"^```python\n(.*?)^```$", re.DOTALL | re.MULTILINE)


def run(document: str) -> tuple[int, int]:
    """Runs the document's blocks; answers how many ran and how many failed."""
    with open(document, encoding="utf-8") as source:
        blocks = BLOCK.findall(source.read())
    ran = failed = 0
    for number, code in enumerate(blocks, start=1):
        if re.search(r"^import tango$", code, re.M):
            print(f"--- {document} block {number}: a Tango client, run by the Tango tests")
            continue
        ran += 1
        with Simulator("--instant", "--speed", "1000000", "--homing-ms", "1000") as sim:
            if "Instrument(" in code and EXAMPLE_PORT not in code:
                print(f"{document} block {number}: opens no port named {EXAMPLE_PORT}", file=sys.stderr)
                failed += 1
                continue
            done = subprocess.run([sys.executable, "-c", code.replace(EXAMPLE_PORT, repr(sim.port))],
                                  capture_output=True, text=True, timeout=120)
        print(f"--- {document} block {number}: exit status {done.returncode}\n{done.stdout}{done.stderr}")
        failed += done.returncode != 0
    return ran, failed


def main(documents: list[str]) -> int:
    ran = failed = 0
    for document in documents:
        counts = run(document)
        ran, failed = ran + counts[0], failed + counts[1]
    if ran == 0:
        print(f"no python block to run in {' '.join(documents)}", file=sys.stderr)
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

"""The noisy session of the fixture noisy_session.trace, as the Python
package lives it: a stray byte every 1.5 s and every reply 150 ms late.
Timed from the open, so that on every run (live, or replayed) the same
things happen: the late answer to the move lands in front of the status
query's reply and makes the running move read as reached, and the noise
byte lands in front of a position's reply and spoils it.

It was recorded with

    python3 tests/replay/noisy_session.py build/sim/zarnex-sim tests/replay/noisy_session.trace

(ZARNEXLIB=build/src, PYTHONPATH=bindings/python), which prints the results
that the test expects."""

from __future__ import annotations

import sys
import time
from typing import List, Tuple, Union

from zarnexlib import Instrument

# What the simulated controller did in the recorded session.
OPTIONS = ("--noise", "1500", "--reply-delay", "150", "--speed", "2000")

Result = Tuple[str, Union[int, bool]]


def run(port: str) -> List[Result]:
    results: List[Result] = []
    with Instrument(port) as mono:
        opened = time.monotonic()
        # 0, as late as silence: the package asks the position and the
        # status once more before it takes it.
        results.append(("position", mono.position()))
        # A move of 0.35 s, whose "OK"s come 150 ms late, after the status
        # query's discard: their "O" reads as "reached" while the motor runs.
        mono.move_to(700)
        results.append(("reached", mono.position_reached()))
        # The first noise byte comes 1.5 s after the open, between this
        # query's discard and its reply.
        time.sleep(max(0.0, opened + 1.42 - time.monotonic()))
        results.append(("position", mono.position()))
        results.append(("position", mono.position()))
    return results


if __name__ == "__main__":
    import subprocess

    simulator, trace = sys.argv[1], sys.argv[2]
    process = subprocess.Popen([simulator, "--trace", trace, *OPTIONS], stdout=subprocess.PIPE, text=True)
    assert process.stdout is not None
    try:
        print(run(process.stdout.readline().strip()))
    finally:
        process.terminate()
        process.wait()

"""The recorded noisy session of noisy_session.trace replayed against the
Python package: the results of the live session, late answer and spoiled
position included, and the replay followed to its end."""

from __future__ import annotations

import os
import unittest

import noisy_session
from replay_support import Replay
from simulator import Simulator

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "noisy_session.trace")
# Without the faults the session reads 0, False, 700, 700: the move still
# runs at the status query, and nothing spoils the position.
FAULTED = [("position", 0), ("reached", True), ("position", 0), ("position", 700)]


class NoisySessionReplay(unittest.TestCase):
    def test_live_and_replayed_alike(self) -> None:
        with Simulator(*noisy_session.OPTIONS) as sim:
            live = noisy_session.run(sim.port)
        self.assertEqual(live, FAULTED)
        with Replay(FIXTURE) as replay:
            replayed = noisy_session.run(replay.port)
            self.assertEqual(replay.wait(), 0, replay.errors())
            self.assertEqual(replay.errors(), "")
        self.assertEqual(replayed, live)

    def test_the_faults_are_the_traces_own(self) -> None:
        # The trace edited: the noise byte taken out, and the move answered
        # at once, before the status query drops what waits. The same session
        # then reads what the controller said.
        with open(FIXTURE) as fixture:
            text = fixture.read()
        edits = [
            ("[     1.502] ~> : (noise)\n", ""),
            ("[     1.162] -> OK\\r\\n\n[     1.166] -> OK\\r\\n\n", ""),
            ("[     1.012] <- M\\r\n", "[     1.012] <- M\\r\n[     1.014] -> OK\\r\\n\n[     1.015] -> OK\\r\\n\n"),
        ]
        for before, after in edits:
            self.assertIn(before, text)
            text = text.replace(before, after)
        path = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"zarnex-edited-{os.getpid()}.trace")
        with open(path, "w") as out:
            out.write(text)
        try:
            with Replay(path) as replay:
                replayed = noisy_session.run(replay.port)
                self.assertEqual(replay.wait(), 0, replay.errors())
        finally:
            os.unlink(path)
        self.assertEqual(replayed, [("position", 0), ("reached", False), ("position", 700), ("position", 700)])


if __name__ == "__main__":
    unittest.main()

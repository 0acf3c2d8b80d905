"""Telling a silent controller from one that answers "not yet", by the rule
of the ``zarnex`` tool (client/hearing.h says why it holds).

The status exports answer 0 both for "not reached" and for no answer, and
the position export 0 for position 0 and for no answer. A query heard the
controller when its value is one that silence cannot give (a position other
than 0, "reached", "homing active"), or when it lasted as long as an answer
can and less than silence does (a first byte before the exchange's fifth
first-byte poll), or a quiet poll longer than silence (the input count
changed). A reading that proves nothing is followed by probes (the position,
then the status), and the controller is taken as silent only once nothing
has been heard for ``SILENCE_S`` and at least ``LEAST_PROBES`` probes.
"""

from __future__ import annotations

import time
from typing import Callable, Dict, Tuple

#: The queries whose answers may be silence: ``(answered at the soonest,
#: silent)`` in seconds. Each waits for a reply's first byte in five polls
#: of 25 ms and then for quiet input in polls of 100 ms, after pauses of its
#: own: none for the position, 30 ms after the status question, 100 ms
#: before and 30 ms after the homing question.
POSITION = "position"
REACHED = "reached"
HOMING_ACTIVE = "homing_active"
_FIRST_BYTE_POLL_S = 0.025
_FIRST_BYTE_POLLS = 5
QUIET_POLL_S = 0.100
_QUIET_POLLS = 2
_PAUSES_S = {POSITION: 0.0, REACHED: 0.030, HOMING_ACTIVE: 0.130}
TIMINGS: Dict[str, Tuple[float, float]] = {
    query: (pause + _FIRST_BYTE_POLL_S + _QUIET_POLLS * QUIET_POLL_S,
            pause + _FIRST_BYTE_POLLS * _FIRST_BYTE_POLL_S + _QUIET_POLLS * QUIET_POLL_S)
    for query, pause in _PAUSES_S.items()
}

#: Nothing heard for this long: a wait reads the position too at each poll.
PROBE_AFTER_S = 1.0
#: Nothing heard for this long, with this many probes: silent.
SILENCE_S = 2.5
LEAST_PROBES = 2
#: The most probes that follow one reading.
MOST_PROBES = 8

# Durations are compared in whole milliseconds, as the tool compares them,
# after rounding to the microsecond: a difference of two clock readings in
# floating point may fall a hair short of the milliseconds it stands for.
_US_PER_S = 1_000_000
_US_PER_MS = 1000


def heard(query: str, value_speaks: bool, took: float) -> bool:
    """Whether a ``query`` that lasted ``took`` seconds heard the
    controller; ``value_speaks`` when its value is one that silence cannot
    give."""
    soonest, silent = (round(seconds * _US_PER_S) // _US_PER_MS for seconds in TIMINGS[query])
    took_ms = round(took * _US_PER_S) // _US_PER_MS
    quiet_poll_ms = round(QUIET_POLL_S * _US_PER_S) // _US_PER_MS
    return value_speaks or soonest <= took_ms < silent or took_ms >= silent + quiet_poll_ms


class Hearing:
    """What has been heard of the controller, on ``clock`` (seconds)."""

    def __init__(self, clock: Callable[[], float] = time.monotonic) -> None:
        self._clock = clock
        self._last_heard_at = clock()
        self._unheard_probes = 0
        self.last_heard = False
        #: How many queries have heard the controller.
        self.heard_count = 0

    def timed(self, query: str, call: Callable[[], int], speaks: Callable[[int], bool]) -> int:
        """``call()``, timed and recorded as ``query``."""
        start = self._clock()
        value = call()
        self.record(heard(query, speaks(value), self._clock() - start))
        return value

    def record(self, was_heard: bool) -> None:
        self.last_heard = was_heard
        if was_heard:
            self.heard_count += 1
            self._last_heard_at = self._clock()
            self._unheard_probes = 0

    def probe_due(self) -> bool:
        return self._clock() - self._last_heard_at >= PROBE_AFTER_S

    def probe(self, position: Callable[[], int], reached: Callable[[], bool]) -> None:
        """The position, and the status when the position proved nothing,
        through calls that record here."""
        position()
        if not self.last_heard:
            reached()
        if not self.last_heard:
            self._unheard_probes += 1

    def silent(self) -> bool:
        return self._unheard_probes >= LEAST_PROBES and self._clock() - self._last_heard_at >= SILENCE_S

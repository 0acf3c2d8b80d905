"""zarnexlib.wavelength_to_position and position_to_wavelength: bit for bit
the answers of `zarnex convert` over many random tables, and of the
instrument's own wavelength move and read-back; the refusals."""

from __future__ import annotations

import ctypes
import math
import os
import random
import subprocess
import unittest
import warnings
from typing import List, Sequence

import zarnexlib
from zarnexlib import ZarnexError, position_to_wavelength, wavelength_to_position

from simulator import Simulator, tool_path, write_table

INT32_MAX = 2**31 - 1


def random_tables(rng: random.Random) -> List[List[int]]:
    """Tables of every kind the instrument may hold, and some it should not."""
    tables = []
    for _ in range(12):  # increasing, steps up to the 16-bit increment's limit
        start, step_max = rng.randint(-50000, 200000), rng.choice([40, 1500, 33098])
        entries = [start]
        for _ in range(80):
            entries.append(entries[-1] + rng.randint(1, step_max))
        tables.append(entries)
    for _ in range(4):  # negative, with increasing magnitudes
        entries = [-rng.randint(1000, 90000)]
        for _ in range(80):
            entries.append(entries[-1] - rng.randint(1, 5000))
        tables.append(entries)
    for _ in range(4):  # magnitudes above 2^24, where single precision drops bits
        start = rng.randint(2**24, 2**31 - 81 * 100000)
        entries = [start]
        for _ in range(80):
            entries.append(entries[-1] + rng.randint(1, 100000))
        tables.append(entries)
    for _ in range(4):  # anything at all, steps beyond the 16-bit limit included
        tables.append([rng.randint(-(2**31), INT32_MAX) for _ in range(81)])
    return tables


def wavelengths(rng: random.Random) -> List[float]:
    tenths = [round(200.0 + k / 10, 1) for k in range(8001)]
    anywhere = [rng.uniform(200.0, 1000.0) for _ in range(500)]
    return tenths + anywhere + [math.nextafter(1000.0, 0.0), math.nextafter(200.0, 1000.0)]


def positions(rng: random.Random, table: Sequence[int]) -> List[int]:
    near = [entry + offset for entry in table for offset in range(-12, 13)]
    low, high = min(abs(e) for e in table), max(abs(e) for e in table)
    within = [rng.randint(low - 20, high + 20) for _ in range(2000)]
    both_signs = near + within + [-p for p in within[:500]] + [0, INT32_MAX, -INT32_MAX, -(2**31)]
    return [p for p in both_signs if -(2**31) <= p <= INT32_MAX]


def tool_conversion(table: Sequence[int], direction: str, values: Sequence[str]) -> List[str]:
    path = write_table(table)
    try:
        # Random tables are mostly ones that the tool's check refuses; the
        # conversions must agree on them all the same.
        done = subprocess.run([tool_path("ZARNEX_TOOL"), "convert", "--table", path, "--force-table", direction],
                              input="\n".join(values) + "\n", capture_output=True, text=True, timeout=120)
    finally:
        os.unlink(path)
    if done.returncode != 0:
        raise AssertionError(f"zarnex convert failed: {done.stderr}")
    return done.stdout.splitlines()


class AgainstToolTest(unittest.TestCase):
    def test_random_tables(self) -> None:
        rng = random.Random(20261223)
        # Forced on both sides, and the package's warning for each table is
        # no part of what is compared.
        warnings.simplefilter("ignore", UserWarning)
        self.addCleanup(warnings.resetwarnings)
        for number, table in enumerate(random_tables(rng)):
            with self.subTest(table=number, first=table[:3]):
                forward = wavelengths(rng)
                # repr gives the double exactly, as the tool reads it.
                by_tool = tool_conversion(table, "to-position", [repr(w) for w in forward])
                mismatches = [(w, p, t) for w, p, t in zip(forward, (wavelength_to_position(w, table, force_table=True)
                                                                       for w in forward), by_tool)
                              if str(p) != t]
                self.assertEqual(len(by_tool), len(forward))
                self.assertEqual(mismatches[:5], [])

                inverse = positions(rng, table)
                by_tool = tool_conversion(table, "to-wavelength", [str(p) for p in inverse])
                self.assertEqual(len(by_tool), len(inverse))
                mismatches = [(p, w.hex(), t) for p, w, t in zip(inverse, (position_to_wavelength(p, table,
                                                                                                  force_table=True)
                                                                           for p in inverse), by_tool)
                              if w != float(t)]
                self.assertEqual(mismatches[:5], [])


class KnownAnswersTest(unittest.TestCase):
    # The first entries 10000 apart by 1000: 345.7 lands one short of its
    # tenth (245.7 - 240 is 56.99999...) and comes back as 345.6.
    TABLE = [10000 + 1000 * k for k in range(81)]

    def test_known_answers(self) -> None:
        self.assertEqual(wavelength_to_position(205.0, self.TABLE), 10499)
        self.assertEqual(wavelength_to_position(345.7, self.TABLE), 24559)
        self.assertEqual(wavelength_to_position(1000.0, self.TABLE), 90000)
        self.assertEqual(position_to_wavelength(24559, self.TABLE), 345.6)
        self.assertEqual(position_to_wavelength(-24559, self.TABLE), 345.6)
        self.assertEqual(position_to_wavelength(9989, self.TABLE), 190.0)
        self.assertEqual(position_to_wavelength(90001, self.TABLE), 1010.0)

    def test_refusals(self) -> None:
        for wavelength in (199.99, 1000.01, float("nan"), float("-inf")):
            with self.subTest(wavelength=wavelength), self.assertRaises(ZarnexError) as raised:
                wavelength_to_position(wavelength, self.TABLE)
            self.assertEqual(str(raised.exception),
                             "ZARN_WavelengthToPosition answered -3: the wavelength is outside 200.0 to 1000.0 or "
                             "not a number")
        for table in (self.TABLE[:80], self.TABLE + [1], self.TABLE[:80] + [2**31]):
            with self.subTest(entries=len(table)), self.assertRaises(ValueError):
                wavelength_to_position(500.0, table)
        with self.assertRaises(ValueError):
            position_to_wavelength(2**31, self.TABLE)
        with self.assertRaises(TypeError):
            wavelength_to_position("500", self.TABLE)

    def test_exports_refuse_null_pointers(self) -> None:
        library = ctypes.CDLL(zarnexlib.load_conversion()._name)
        forward, inverse = library.ZARN_WavelengthToPosition, library.ZARN_PositionToWavelength
        forward.argtypes = [ctypes.c_double, ctypes.c_void_p, ctypes.c_void_p]
        inverse.argtypes = [ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p]
        forward.restype = inverse.restype = ctypes.c_int32
        table = (ctypes.c_int32 * 81)(*self.TABLE)
        position, wavelength = ctypes.c_int32(7), ctypes.c_double(7.0)
        self.assertEqual(forward(500.0, None, ctypes.byref(position)), -4)
        self.assertEqual(forward(500.0, ctypes.byref(table), None), -4)
        self.assertEqual(inverse(24559, None, ctypes.byref(wavelength)), -4)
        self.assertEqual(inverse(24559, ctypes.byref(table), None), -4)
        self.assertEqual((position.value, wavelength.value), (7, 7.0))


class AgainstInstrumentTest(unittest.TestCase):
    """The offline answers are the instrument's: its wavelength moves and
    read-backs, with a table that has single-precision effects."""

    TABLE = [20000 + 1234 * k for k in range(81)]

    def test_moves_and_read_backs(self) -> None:
        with Simulator("--instant", "--speed", "100000000", table=self.TABLE) as sim, \
                zarnexlib.Instrument(sim.port) as mono:
            for wavelength in (203.6, 203.7, 345.7, 999.9, 1000.0):
                mono.set_wavelength(wavelength, self.TABLE)
                self.assertEqual(mono.position(), wavelength_to_position(wavelength, self.TABLE))
            for position in (20006, 20007, 20444, 19989, 120001):
                mono.move_to(position, wait=True)
                self.assertEqual(mono.wavelength(self.TABLE), position_to_wavelength(position, self.TABLE))


if __name__ == "__main__":
    unittest.main()

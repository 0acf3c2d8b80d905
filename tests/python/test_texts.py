"""The package's words against the `zarnex` tool's, which both take from
client/texts.json: the meaning of every failure result, and the table check
with its refusals and warnings, each case run through both, the package in
this process and the real tool."""

from __future__ import annotations

import os
import subprocess
import unittest
import warnings
from typing import List

import zarnexlib
from zarnexlib import Instrument, TableError
from zarnexlib.errors import MEANINGS, error

from simulator import Simulator, tool_path, write_table

GOOD = [10000 + 1000 * k for k in range(81)]


def with_entry(k: int, value: int) -> List[int]:
    table = list(GOOD)
    table[k] = value
    return table


# Tables that fail the check at each of its rules, and one at each limit
# that passes.
BAD_TABLES = {
    "falling": [90000 - 1000 * k for k in range(81)],
    "flat": with_entry(5, 14000),
    "a step too far up": with_entry(1, 11000 + 33099 - 1000),
    "a step too far down": [-(10000 + 1000 * k) if k else 50000 for k in range(81)],
    "a sign that flips the magnitude": with_entry(40, -40000),
}
LIMIT_TABLES = {
    "the widest step up": [k * 33098 for k in range(81)],
    "negative entries rising in magnitude": [-(10000 + 1000 * k) for k in range(81)],
}


def run_tool(*arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run([tool_path("ZARNEX_TOOL"), *arguments], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=120)


class MeaningsTest(unittest.TestCase):
    def test_every_code_reads_as_the_tool_says_it(self) -> None:
        done = subprocess.run([tool_path("ZARNEX_CLIENT_ANSWERS")], capture_output=True, text=True, check=True)
        said = {}
        for line in done.stdout.splitlines():
            call, code, words = line.split("\t")
            said[(call, int(code))] = words
        self.assertGreater(len(said), 15)
        # The package's one own entry: a homing run never seen active.
        self.assertEqual(set(MEANINGS) - set(said), {("ZARN_HomingRunActive", 0)})
        self.assertEqual(set(said) - set(MEANINGS), set())
        for (call, code), words in said.items():
            with self.subTest(call=call, code=code):
                self.assertEqual(str(error(call, code)), words)


class TableCheckTest(unittest.TestCase):
    def tool_on(self, table: List[int], *extra: str) -> subprocess.CompletedProcess:
        path = write_table(table)
        self.addCleanup(os.unlink, path)
        done = run_tool("convert", "--table", path, *extra, "to-position", "300")
        done.path = path  # type: ignore[attr-defined]
        return done

    def test_a_table_given_is_refused_and_forced_in_the_tool_s_words(self) -> None:
        for name, table in BAD_TABLES.items():
            with self.subTest(name):
                refused = self.tool_on(table)
                self.assertEqual(refused.returncode, 1, refused.stderr)
                with self.assertRaises(TableError) as raised:
                    zarnexlib.wavelength_to_position(300.0, table)
                package = str(raised.exception)
                source = f"file {refused.path}"  # type: ignore[attr-defined]
                self.assertEqual(refused.stderr, "zarnex: " + package.replace("the table argument", source)
                                 .replace("force_table=True", "--force-table") + "\n")

                forced = self.tool_on(table, "--force-table")
                with warnings.catch_warnings(record=True) as said:
                    warnings.simplefilter("always")
                    position = zarnexlib.wavelength_to_position(300.0, table, force_table=True)
                self.assertEqual(forced.stdout, f"{position}\n")
                self.assertEqual(len(said), 1)
                source = f"file {forced.path}"  # type: ignore[attr-defined]
                self.assertEqual(forced.stderr.splitlines()[0], "zarnex: warning: " + str(said[0].message)
                                 .replace("the table argument", source).replace("force_table=True", "--force-table"))
        for name, table in LIMIT_TABLES.items():
            with self.subTest(name):
                self.assertEqual(self.tool_on(table).returncode, 0)
                with warnings.catch_warnings():
                    warnings.simplefilter("error")
                    zarnexlib.position_to_wavelength(20000, table)

    def test_a_controller_s_table_that_fails_is_read_twice_as_the_tool_reads_it(self) -> None:
        table = BAD_TABLES["falling"]
        with Simulator("--instant", table=table) as sim:
            tool = run_tool("--port", sim.port, "where")
            self.assertEqual(tool.returncode, 1, tool.stderr)
            with Instrument(sim.port) as mono:
                with self.assertRaises(TableError) as raised:
                    mono.device_data()
                self.assertIsNone(mono.table)
                self.assertEqual(tool.stderr, "zarnex: " + str(raised.exception).replace("force_table=True",
                                                                                        "--force-table") + "\n")
                self.assertIn("it reads the same a second time", tool.stderr)
                with warnings.catch_warnings(record=True) as said:
                    warnings.simplefilter("always")
                    identifier, read = mono.device_data(force_table=True)
                self.assertEqual(list(read), table)
                self.assertIn("is used as force_table=True asks", str(said[0].message))


if __name__ == "__main__":
    unittest.main()

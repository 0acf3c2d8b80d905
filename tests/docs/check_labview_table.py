#!/usr/bin/python3
"""The Windows guide's LabVIEW table gives every function of the two headers,
with the return type and the parameters, in order, that the header declares:
a Call Library Function Node set up with another type than the DLL's reads
or writes the wrong bits, and can bring LabVIEW down.

    check_labview_table.py GUIDE HEADER...

A row is `| \\`NAME\\` ... | RETURN ... | PARAMETER; PARAMETER; ... |`, each
parameter `name: TYPE, HOW` or, for a table, `table` alone (the guide says
once how a table is passed).
"""

from __future__ import annotations

import re
import sys
from pathlib import Path
from typing import Dict, List, Tuple

PROTOTYPE = re.compile(r"^ZARN\w*_API\s+([\w ]+?)\s+ZARN\w*_CALL\s+(ZARN_\w+)\s*\(([^)]*)\)\s*;", re.M | re.S)
# What a C type is in a Call Library Function Node: its numeric type, and how
# it is passed.
RESULTS = {"int32_t": "I32", "int16_t": "I16", "double": "DBL"}
PARAMETERS = {
    "const char *": "String, C String Pointer",
    "int32_t": "I32, Value",
    "uint16_t": "U16, Value",
    "double": "DBL, Value",
    "int32_t *": "I32, Pointer to Value",
    "double *": "DBL, Pointer to Value",
}


def declared(headers: List[Path]) -> Dict[str, Tuple[str, List[Tuple[str, str]]]]:
    """Each function's result type and its parameters, (name, C type)."""
    found: Dict[str, Tuple[str, List[Tuple[str, str]]]] = {}
    for header in headers:
        for result, name, parameters in PROTOTYPE.findall(header.read_text()):
            listed = []
            for parameter in parameters.split(","):
                words = re.sub(r"\s+", " ", parameter.replace("*", " * ")).strip()
                match = re.fullmatch(r"(.*?)( \*)? (\w+)", words)
                if match is None:
                    raise ValueError(f"{header}: {name}: cannot read the parameter '{parameter}'")
                kind = match.group(1) + (" *" if match.group(2) else "")
                listed.append((match.group(3), kind))
            found[name] = (result.strip(), listed)
    return found


def expected_parameter(name: str, kind: str) -> str:
    # A table is an array: the guide gives its settings once for all.
    if name == "table":
        return "table"
    kind = kind.replace("const ", "") if kind != "const char *" else kind
    return f"{name}: {PARAMETERS[kind]}"


def main() -> int:
    guide, headers = Path(sys.argv[1]), [Path(name) for name in sys.argv[2:]]
    functions = declared(headers)
    rows = {}
    for line in guide.read_text().splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) == 3:
            name = re.match(r"`(ZARN_\w+)`", cells[0])
            if name:
                rows[name.group(1)] = cells
    failures = 0

    def fail(text: str) -> None:
        nonlocal failures
        failures += 1
        print(f"FAIL {guide.name}: {text}", file=sys.stderr)

    if len(functions) < 12:
        fail(f"only {len(functions)} functions read from the headers")
    for name, (result, parameters) in sorted(functions.items()):
        if name not in rows:
            fail(f"no LabVIEW row for {name}")
            continue
        _, shown_result, shown_parameters = rows[name]
        if shown_result.split(":")[0].split(" ")[0] != RESULTS[result]:
            fail(f"{name} returns {result} ({RESULTS[result]}); the table says '{shown_result}'")
        shown = [re.sub(r"\s*\(.*?\)$", "", part.strip()).split(", wired")[0] for part in shown_parameters.split(";")]
        want = [expected_parameter(parameter, kind) for parameter, kind in parameters]
        if shown != want:
            fail(f"{name} takes {'; '.join(want)}; the table says {'; '.join(shown)}")
        else:
            print(f"ok   {name}: {RESULTS[result]}; {'; '.join(want)}", file=sys.stderr)
    for name in rows:
        if name not in functions:
            fail(f"a LabVIEW row for {name}, which no header declares")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

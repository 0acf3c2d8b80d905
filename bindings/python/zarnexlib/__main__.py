"""``python3 -m zarnexlib --port P info``: a quick look at an instrument."""

from __future__ import annotations

import argparse
import os
import sys
import warnings
from typing import List, Optional

from . import Instrument, ZarnexError
from ._constants import LOWEST_WAVELENGTH


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="python3 -m zarnexlib",
                                     description="A quick look at a Zarnex instrument through Zarnexlib.")
    parser.add_argument("--port", required=True, help="serial port: /dev/ttyUSB0, ttyUSB0, COM3")
    parser.add_argument("--node", type=int, default=1, help="the controller's node number (default: 1)")
    parser.add_argument("--library", help="Zarnexlib's file or folder (default: $ZARNEXLIB, next to the "
                                          "package, the system's loader)")
    commands = parser.add_subparsers(dest="command", required=True)
    info = commands.add_parser("info", help="the device identifier, the calibration table and the position")
    info.add_argument("--listing", action="store_true", help="also show the controller's program listing")
    return parser


def _info(mono: Instrument, listing: bool) -> None:
    # Shown whatever it holds, as the zarnex tool's info shows it: a table
    # that fails the check is said on standard error (a spoiled one is
    # refused all the same).
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        identifier, table = mono.device_data(echo=listing, force_table=True)
    for warning in said:
        print(f"zarnexlib: warning: {warning.message}", file=sys.stderr)
    print(f"identifier {identifier}")
    print("wavelength position")
    for k, entry in enumerate(table):
        print(f"{LOWEST_WAVELENGTH + 10 * k:6.1f} {entry:10d}")
    position = mono.position()
    print(f"position {position} (wavelength {mono.wavelength():.1f})")


def main(argv: Optional[List[str]] = None) -> int:
    arguments = _parser().parse_args(argv)
    try:
        with Instrument(arguments.port, arguments.node, library=arguments.library) as mono:
            if arguments.command == "info":
                _info(mono, arguments.listing)
    except BrokenPipeError:
        # The reader went away (| head): nothing more to say to it.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except (ZarnexError, OSError, ValueError) as error:
        print(f"zarnexlib: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

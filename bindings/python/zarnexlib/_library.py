"""Finding and loading Zarnexlib and its conversion library, with the exact
ctypes type of every export.

Each library is looked for, in this order:

1. the path given to the call (a library file, or a folder that holds it);
2. the ``ZARNEXLIB`` environment variable: the path of the driver library
   file, or a folder; the conversion library is looked for in the same folder;
3. next to this package (a library file copied into the ``zarnexlib`` folder);
4. the system's loader, by the library's file name (``libzarnexlib.so.1``,
   found through ``LD_LIBRARY_PATH``, the ld.so cache and the system's library
   folders; on Windows ``Zarnexlib.dll`` through the DLL search path).

A path given in 1 or 2 that does not load is an error: the search does not go
on to a library that the caller did not ask for.

On Windows a folder given in 1 or 2 may be the unpacked Windows package
(zarnexlib-VERSION-windows.zip), which holds the DLLs in a folder per bitness:
``x64`` is taken in a 64-bit Python, ``x86`` in a 32-bit one. A process loads
only DLLs of its own bitness, and a DLL of the other one is refused with an
error that says so, in place of Windows' "not a valid Win32 application".
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Tuple, Union

from ._constants import TABLE_ENTRIES

#: A path as the calls take it.
PathArg = Union[str, "os.PathLike[str]"]

#: A calibration table as the exports take it: 81 signed 32-bit entries.
Table = ctypes.c_int32 * TABLE_ENTRIES

ENVIRONMENT_VARIABLE = "ZARNEXLIB"

_WINDOWS = sys.platform == "win32"
_PACKAGE_DIR = Path(__file__).resolve().parent

if _WINDOWS:
    DRIVER_NAMES: Tuple[str, ...] = ("Zarnexlib.dll",)
    CONVERSION_NAMES: Tuple[str, ...] = ("ZarnexConv.dll",)
elif sys.platform == "darwin":
    DRIVER_NAMES = ("libzarnexlib.1.dylib", "libzarnexlib.dylib")
    CONVERSION_NAMES = ("libzarnexconv.1.dylib", "libzarnexconv.dylib")
else:
    DRIVER_NAMES = ("libzarnexlib.so.1", "libzarnexlib.so")
    CONVERSION_NAMES = ("libzarnexconv.so.1", "libzarnexconv.so")

#: The Windows package's folder for each bitness of the process that loads
#: the DLLs, in bits.
PACKAGE_FOLDERS = {32: "x86", 64: "x64"}

#: The machine field of a DLL's PE header: its bitness and its folder's name.
_MACHINES = {0x014C: (32, "x86"), 0x8664: (64, "x64"), 0xAA64: (64, "arm64")}

#: What Windows answers for a DLL of another machine (ERROR_BAD_EXE_FORMAT).
_BAD_EXE_FORMAT = 193

_c = ctypes
_PInt32 = ctypes.POINTER(ctypes.c_int32)
_PDouble = ctypes.POINTER(ctypes.c_double)

# name: (argument types, result type), as zarnexlib.h declares them. The
# node is unsigned 16-bit, and three results are signed 16-bit: left to
# ctypes' default int they would read the register's upper half as well.
DRIVER_EXPORTS = {
    "ZARN_OpenConnection": ([_c.c_char_p], _c.c_int32),
    "ZARN_CloseConnection": ([_c.c_int32], _c.c_int32),
    "ZARN_SetWavelength": ([_c.c_int32, _c.c_uint16, _c.c_double, Table], _c.c_int16),
    "ZARN_GetWavelength": ([_c.c_int32, _c.c_uint16, Table], _c.c_double),
    "ZARN_SetPosition": ([_c.c_int32, _c.c_uint16, _c.c_int32], _c.c_int32),
    "ZARN_GetPosition": ([_c.c_int32, _c.c_uint16], _c.c_int32),
    "ZARN_PositionReached": ([_c.c_int32, _c.c_uint16], _c.c_int32),
    "ZARN_HomingRunActive": ([_c.c_int32, _c.c_uint16], _c.c_int32),
    "ZARN_GetDeviceData": ([_c.c_int32, _c.c_uint16, Table, _PInt32], _c.c_int16),
    "ZARN_RunReferenceSequence": ([_c.c_int32, _c.c_uint16], _c.c_int16),
}

# As zarnexconv.h declares them.
CONVERSION_EXPORTS = {
    "ZARN_WavelengthToPosition": ([_c.c_double, Table, _PInt32], _c.c_int32),
    "ZARN_PositionToWavelength": ([_c.c_int32, Table, _PDouble], _c.c_int32),
}

# A library built from source is in no place that the search looks at by
# itself: the not-found error names the ways to point the package at it.
if _WINDOWS:
    _INSTALLED = "or put it beside the package or in a folder of the DLL search path"
    _BUILT = ("the unpacked zarnexlib-VERSION-windows folder, or the folder with Zarnexlib.dll, such as "
              "build-windows-x64\\src")
else:
    # /usr/local/lib is in the loader's cache only once ldconfig has run.
    _INSTALLED = ("or install the library where the system's loader finds it (sudo make install, then "
                  "sudo ldconfig; or the Debian packages libzarnexlib1 and libzarnexconv1, which "
                  "python3-zarnexlib brings)")
    _BUILT = "ZARNEXLIB=$PWD/build/src for a build in the source tree"
_HOW_TO_GIVE_IT = (f"give the library's file or folder as library= (Instrument(port, library=...), "
                   f"python3 -m zarnexlib --library ...) or in the {ENVIRONMENT_VARIABLE} environment variable "
                   f"({_BUILT}), {_INSTALLED}")

_loaded: Dict[Tuple[str, str], ctypes.CDLL] = {}
_lock = threading.Lock()


def _process_bits() -> int:
    """This Python's bitness, which every DLL it loads must have."""
    return 8 * ctypes.sizeof(ctypes.c_void_p)


def _own_package_folder() -> str:
    """The Windows package's folder of this Python's bitness."""
    return PACKAGE_FOLDERS.get(_process_bits(), PACKAGE_FOLDERS[64])


def _own_folder(folder: Path) -> Path:
    """`folder`, or on Windows, where it is an unpacked Windows package with a
    folder for each bitness, the folder of this Python's."""
    if _WINDOWS and any((folder / name).is_dir() for name in PACKAGE_FOLDERS.values()):
        return folder / _own_package_folder()
    return folder


def _in_folder_or_file(path: Path, names: Sequence[str]) -> List[Path]:
    if path.is_dir():
        folder = _own_folder(path)
        return [folder / name for name in names]
    return [path]


def _dll_machine(path: PathArg) -> Optional[int]:
    """The machine a Windows DLL is built for, from its PE header (0x14C
    x86, 0x8664 x64); None when `path` is no such file."""
    try:
        with open(path, "rb") as dll:
            dos_header = dll.read(0x40)
            if len(dos_header) < 0x40 or dos_header[:2] != b"MZ":
                return None
            dll.seek(int.from_bytes(dos_header[0x3C:0x40], "little"))
            pe_header = dll.read(6)
    except OSError:
        return None
    if len(pe_header) < 6 or pe_header[:4] != b"PE\0\0":
        return None
    return int.from_bytes(pe_header[4:6], "little")


def _other_bitness(candidate: str, error: OSError) -> Optional[str]:
    """Why `candidate` did not load when it is a DLL of another bitness than
    this Python's; None otherwise."""
    bits = _process_bits()
    own = _own_package_folder()
    machine = _dll_machine(candidate)
    if machine in _MACHINES and _MACHINES[machine][0] != bits:
        dll_bits, dll_folder = _MACHINES[machine]
        return (f"{candidate} is a {dll_bits}-bit ({dll_folder}) DLL, and this Python is {bits}-bit: a process "
                f"loads only DLLs of its own bitness. Take the {Path(candidate).name} of the Windows package's "
                f"{own} folder, or give the package's folder itself, which picks the {own} folder by itself "
                f"({error})")
    if machine is None and getattr(error, "winerror", None) == _BAD_EXE_FORMAT:
        return (f"{candidate}, as the DLL search path found it, is not a {bits}-bit DLL, as this Python is: a "
                f"process loads only DLLs of its own bitness; take the Windows package's {own} folder ({error})")
    return None


def _candidates(names: Sequence[str], path: Optional[PathArg], sibling: bool) -> Tuple[List[str], bool]:
    """The paths to try, and whether they were asked for (1 or 2)."""
    if path is not None:
        return [str(p) for p in _in_folder_or_file(Path(os.fspath(path)), names)], True
    from_environment = os.environ.get(ENVIRONMENT_VARIABLE)
    if from_environment:
        named = Path(from_environment)
        # The variable names the driver library; the conversion library is
        # its neighbour.
        folder = named if named.is_dir() or not sibling else named.parent
        return [str(p) for p in _in_folder_or_file(folder, names)], True
    beside = [str(_PACKAGE_DIR / name) for name in names if (_PACKAGE_DIR / name).is_file()]
    return beside + list(names), False


def _open(path: str) -> ctypes.CDLL:
    # The exports are __stdcall on Windows.
    if _WINDOWS:
        return ctypes.WinDLL(path)  # type: ignore[attr-defined]
    return ctypes.CDLL(path)


def _load(names: Sequence[str], exports: dict, path: Optional[PathArg], sibling: bool) -> ctypes.CDLL:
    candidates, asked_for = _candidates(names, path, sibling)
    key = (names[0], "\0".join(candidates))
    with _lock:
        if key in _loaded:
            return _loaded[key]
        errors = []
        other_bitness = []
        for candidate in candidates:
            try:
                library = _open(candidate)
            except OSError as error:
                why = _other_bitness(candidate, error) if _WINDOWS else None
                if why is not None:
                    if asked_for:
                        raise OSError(why) from error
                    other_bitness.append(why)
                errors.append(f"{candidate}: {error}")
                continue
            for name, (argtypes, restype) in exports.items():
                function = getattr(library, name)
                function.argtypes = argtypes
                function.restype = restype
            _loaded[key] = library
            return library
    if other_bitness:
        # Found, but of the other bitness; nothing else loaded either.
        raise OSError(other_bitness[0])
    where = "the given path" if path is not None else (
        f"${ENVIRONMENT_VARIABLE}" if asked_for else "next to the package or through the system's loader")
    raise OSError(f"{names[0]} not found ({where}): " + "; ".join(errors) + "; " + _HOW_TO_GIVE_IT)


def load_driver(path: Optional[PathArg] = None) -> ctypes.CDLL:
    """Zarnexlib itself (``libzarnexlib.so.1``, ``Zarnexlib.dll``), its ten
    exports typed. ``path`` is the library file or its folder; see the module
    documentation for the search without one."""
    return _load(DRIVER_NAMES, DRIVER_EXPORTS, path, sibling=False)


def load_conversion(path: Optional[PathArg] = None) -> ctypes.CDLL:
    """The conversion library (``libzarnexconv.so.1``, ``ZarnexConv.dll``),
    its two exports typed. ``path`` is the library file or its folder."""
    return _load(CONVERSION_NAMES, CONVERSION_EXPORTS, path, sibling=True)

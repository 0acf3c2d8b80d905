"""Where the package finds the libraries: the path given, $ZARNEXLIB, next to
the package, the system's loader, in this order. Each case runs in a fresh
interpreter, on a copy of the package as an install lays it out (with its
copy of the shared texts), so that nothing loaded before counts."""

from __future__ import annotations

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

import zarnexlib

PACKAGE = pathlib.Path(zarnexlib.__file__).parent
BUILT = pathlib.Path(os.environ.get("ZARNEXLIB", ""))
DRIVER = "libzarnexlib.so.1"
CONVERSION = "libzarnexconv.so.1"

# Prints the file each library was loaded from.
PROBE = """
import sys, zarnexlib
path = sys.argv[1] if len(sys.argv) > 1 else None
print(zarnexlib.load_driver(path)._name)
print(zarnexlib.load_conversion(path)._name)
"""


@unittest.skipUnless(sys.platform.startswith("linux"), "the library files are named as on Linux")
class LookupTest(unittest.TestCase):
    def setUp(self) -> None:
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="zarnex-lookup-"))
        self.addCleanup(shutil.rmtree, self.work)
        shutil.copytree(PACKAGE, self.work / "site" / "zarnexlib", ignore=shutil.ignore_patterns("__pycache__"))
        shutil.copy(zarnexlib._texts.READ_FROM, self.work / "site" / "zarnexlib" / "texts.json")
        self.elsewhere = self.work / "elsewhere"
        self.elsewhere.mkdir()
        for name in (DRIVER, CONVERSION):
            shutil.copy(BUILT / name, self.elsewhere / name)

    def probe(self, *arguments: str, environment: dict, code: str = PROBE) -> subprocess.CompletedProcess:
        env = {key: value for key, value in os.environ.items()
               if key not in ("ZARNEXLIB", "LD_LIBRARY_PATH", "PYTHONPATH")}
        env.update(environment)
        env["PYTHONPATH"] = str(self.work / "site")
        return subprocess.run([sys.executable, "-c", code, *arguments], capture_output=True, text=True,
                              env=env, cwd=self.work, timeout=60)

    def loaded_from(self, *arguments: str, **environment: str) -> list:
        done = self.probe(*arguments, environment=environment)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.split()

    def beside_package(self) -> None:
        for name in (DRIVER, CONVERSION):
            shutil.copy(BUILT / name, self.work / "site" / "zarnexlib" / name)

    def test_path_given_wins_over_everything(self) -> None:
        self.beside_package()
        given = self.work / "given"
        shutil.copytree(self.elsewhere, given)
        self.assertEqual(self.loaded_from(str(given), ZARNEXLIB=str(self.elsewhere)),
                         [str(given / DRIVER), str(given / CONVERSION)])

    def test_environment_folder_or_driver_file_wins_over_the_package_folder(self) -> None:
        self.beside_package()
        expected = [str(self.elsewhere / DRIVER), str(self.elsewhere / CONVERSION)]
        self.assertEqual(self.loaded_from(ZARNEXLIB=str(self.elsewhere)), expected)
        self.assertEqual(self.loaded_from(ZARNEXLIB=str(self.elsewhere / DRIVER)), expected)

    def test_package_folder_wins_over_the_system_loader(self) -> None:
        self.beside_package()
        package = self.work / "site" / "zarnexlib"
        self.assertEqual(self.loaded_from(LD_LIBRARY_PATH=str(self.elsewhere)),
                         [str(package / DRIVER), str(package / CONVERSION)])

    def test_system_loader_last(self) -> None:
        self.assertEqual(self.loaded_from(LD_LIBRARY_PATH=str(self.elsewhere)), [DRIVER, CONVERSION])

    def assert_not_found(self, done: subprocess.CompletedProcess, where: str) -> None:
        self.assertNotEqual(done.returncode, 0)
        message = done.stderr.strip().splitlines()[-1]
        self.assertTrue(message.startswith(f"OSError: libzarnexlib.so.1 not found ({where}): "), message)
        # A library built from source is found by none of the searches: the
        # message names each way to give it.
        self.assertTrue(message.endswith(
            "; give the library's file or folder as library= (Instrument(port, library=...), python3 -m zarnexlib "
            "--library ...) or in the ZARNEXLIB environment variable (ZARNEXLIB=$PWD/build/src for a build in the "
            "source tree), or install the library where the system's loader finds it (sudo make install, then "
            "sudo ldconfig; or the Debian packages libzarnexlib1 and libzarnexconv1, which python3-zarnexlib "
            "brings)"), message)

    def test_a_path_asked_for_that_does_not_load_is_an_error(self) -> None:
        self.beside_package()
        for arguments, environment, where in (((str(self.work / "missing"),), {}, "the given path"),
                                              ((), {"ZARNEXLIB": str(self.work / "missing")}, "$ZARNEXLIB")):
            with self.subTest(arguments=arguments, environment=environment):
                self.assert_not_found(self.probe(*arguments, environment=environment), where)

    def test_nothing_found_says_how_to_give_the_library(self) -> None:
        if self.probe(environment={}, code=f"import ctypes; ctypes.CDLL({DRIVER!r})").returncode == 0:
            self.skipTest(f"the system's loader finds an installed {DRIVER}")
        self.assert_not_found(self.probe(environment={}), "next to the package or through the system's loader")


# Stands in for Windows, before the package is imported (it names its DLLs by
# the platform): sys.platform, the pointer size that tells a 32-bit Python
# from a 64-bit one, and ctypes.WinDLL as Windows' loader, which loads a DLL of
# the process's own machine and refuses any other with WinError 193. A bare
# name is looked up in the folder that FAKE_DLL_SEARCH_PATH names. Prints the
# file each library was loaded from, or the OSError.
WINDOWS_PROBE = """
import ctypes, os, sys
bits, path = int(sys.argv[1]), sys.argv[2] if len(sys.argv) > 2 else None
sys.platform = "win32"
real_sizeof = ctypes.sizeof
ctypes.sizeof = lambda kind: bits // 8 if kind is ctypes.c_void_p else real_sizeof(kind)
OWN_MACHINE = {32: 0x014C, 64: 0x8664}[bits]

class Function:
    pass

class WinDLL:
    def __init__(self, name):
        if os.sep not in name and "/" not in name:
            name = os.path.join(os.environ["FAKE_DLL_SEARCH_PATH"], name)
        try:
            with open(name, "rb") as dll:
                header = dll.read(0x46)
        except OSError:
            raise OSError("[WinError 126] The specified module could not be found")
        if int.from_bytes(header[0x44:0x46], "little") != OWN_MACHINE:
            error = OSError("[WinError 193] %1 is not a valid Win32 application")
            error.winerror = 193
            raise error
        self._name = name

    def __getattr__(self, name):
        function = Function()
        setattr(self, name, function)
        return function

ctypes.WinDLL = WinDLL
import zarnexlib
try:
    print(zarnexlib.load_driver(path)._name)
    print(zarnexlib.load_conversion(path)._name)
except OSError as error:
    print("OSError:", error)
"""


def fake_dll(path: pathlib.Path, machine: int) -> None:
    """A file with as much of a PE header as tells its machine: the DOS
    header's pointer at 0x3C to the PE signature, then the machine field."""
    header = bytearray(0x40)
    header[0:2] = b"MZ"
    header[0x3C:0x40] = (0x40).to_bytes(4, "little")
    path.write_bytes(bytes(header) + b"PE\0\0" + machine.to_bytes(2, "little") + bytes(18))


class WindowsBitnessTest(unittest.TestCase):
    """The DLLs of the Windows package's folder for this Python's bitness, and
    a refusal that names the bitness for a DLL of the other one."""

    MACHINES = {"x86": 0x014C, "x64": 0x8664}

    def setUp(self) -> None:
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="zarnex-bitness-"))
        self.addCleanup(shutil.rmtree, self.work)
        shutil.copytree(PACKAGE, self.work / "site" / "zarnexlib", ignore=shutil.ignore_patterns("__pycache__"))
        shutil.copy(zarnexlib._texts.READ_FROM, self.work / "site" / "zarnexlib" / "texts.json")
        # As zarnexlib-VERSION-windows.zip unpacks.
        self.package = self.work / "zarnexlib-1.0.0-windows"
        for folder, machine in self.MACHINES.items():
            (self.package / folder).mkdir(parents=True)
            for name in ("Zarnexlib.dll", "ZarnexConv.dll"):
                fake_dll(self.package / folder / name, machine)
        self.search_path = self.work / "search-path"
        self.search_path.mkdir()

    def probe(self, bits: int, *arguments: str, **environment: str) -> list:
        env = {key: value for key, value in os.environ.items() if key not in ("ZARNEXLIB", "PYTHONPATH")}
        env.update(environment)
        env["PYTHONPATH"] = str(self.work / "site")
        env["FAKE_DLL_SEARCH_PATH"] = str(self.search_path)
        done = subprocess.run([sys.executable, "-c", WINDOWS_PROBE, str(bits), *arguments], capture_output=True,
                              text=True, env=env, cwd=self.work, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip().splitlines()

    def test_the_package_folder_gives_the_folder_of_the_pythons_bitness(self) -> None:
        for bits, folder in ((64, "x64"), (32, "x86")):
            expected = [str(self.package / folder / "Zarnexlib.dll"), str(self.package / folder / "ZarnexConv.dll")]
            with self.subTest(bits=bits, given="library="):
                self.assertEqual(self.probe(bits, str(self.package)), expected)
            with self.subTest(bits=bits, given="ZARNEXLIB"):
                self.assertEqual(self.probe(bits, ZARNEXLIB=str(self.package)), expected)

    def test_a_dll_of_the_other_bitness_is_refused_by_its_bitness(self) -> None:
        cases = (
            (64, self.package / "x86", "x86", "is a 32-bit (x86) DLL, and this Python is 64-bit", "x64"),
            (32, self.package / "x64" / "Zarnexlib.dll", "x64", "is a 64-bit (x64) DLL, and this Python is 32-bit",
             "x86"),
        )
        for bits, given, folder, says, own in cases:
            for arguments, environment in (((str(given),), {}), ((), {"ZARNEXLIB": str(given)})):
                with self.subTest(bits=bits, given=str(given), environment=environment):
                    message = self.probe(bits, *arguments, **environment)[-1]
                    self.assertTrue(message.startswith(f"OSError: {self.package / folder / 'Zarnexlib.dll'} {says}"),
                                    message)
                    self.assertIn(f"the Windows package's {own} folder", message)
                    # Windows' own words stay in, for a search on them.
                    self.assertTrue(message.endswith("([WinError 193] %1 is not a valid Win32 application)"),
                                    message)

    def test_a_dll_of_the_other_bitness_on_the_search_path_is_named_as_such(self) -> None:
        for name in ("Zarnexlib.dll", "ZarnexConv.dll"):
            fake_dll(self.search_path / name, self.MACHINES["x86"])
        message = self.probe(64)[-1]
        self.assertTrue(message.startswith(
            "OSError: Zarnexlib.dll, as the DLL search path found it, is not a 64-bit DLL, as this Python is"), message)
        # The same DLLs load in a 32-bit Python.
        self.assertEqual(self.probe(32), [str(self.search_path / "Zarnexlib.dll"),
                                          str(self.search_path / "ZarnexConv.dll")])


if __name__ == "__main__":
    unittest.main()

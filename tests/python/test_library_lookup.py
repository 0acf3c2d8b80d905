"""Where the package finds the libraries: the path given, $ZARNEXLIB, next to
the package, the system's loader, in this order. Each case runs in a fresh
interpreter, on a copy of the package, so that nothing loaded before counts."""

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
            "sudo ldconfig; or the zarnexlib Debian package)"), message)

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


if __name__ == "__main__":
    unittest.main()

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

    def probe(self, *arguments: str, environment: dict) -> subprocess.CompletedProcess:
        env = {key: value for key, value in os.environ.items()
               if key not in ("ZARNEXLIB", "LD_LIBRARY_PATH", "PYTHONPATH")}
        env.update(environment)
        env["PYTHONPATH"] = str(self.work / "site")
        return subprocess.run([sys.executable, "-c", PROBE, *arguments], capture_output=True, text=True,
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

    def test_a_path_asked_for_that_does_not_load_is_an_error(self) -> None:
        self.beside_package()
        for arguments, environment in (((str(self.work / "missing"),), {}),
                                       ((), {"ZARNEXLIB": str(self.work / "missing")})):
            with self.subTest(arguments=arguments, environment=environment):
                done = self.probe(*arguments, environment=environment)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn("OSError: libzarnexlib.so.1 not found", done.stderr)


if __name__ == "__main__":
    unittest.main()

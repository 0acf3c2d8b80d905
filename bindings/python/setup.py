"""The package's build, as pyproject.toml sets it up, with one step more: the
words the package shares with the zarnex tool and the Tango server stand in
client/texts.json of the source tree, outside this folder. The build puts a
copy of it into the package (and into a source distribution, which then
builds on its own), where zarnexlib/_texts.py finds it once installed."""

import shutil
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist

HERE = Path(__file__).resolve().parent
NAME = "texts.json"


def texts() -> Path:
    """The data file: a source distribution's copy, or the source tree's."""
    for place in (HERE / "zarnexlib" / NAME, HERE.parent.parent / "client" / NAME):
        if place.is_file():
            return place
    raise SystemExit(f"{NAME} not found beside the package nor in ../../client/: build from the project's "
                     "checkout (bindings/python) or from a source distribution of it")


class BuildPy(build_py):
    def run(self) -> None:
        super().run()
        target = Path(self.build_lib) / "zarnexlib" / NAME
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(texts(), target)


class Sdist(sdist):
    def make_release_tree(self, base_dir, files) -> None:
        super().make_release_tree(base_dir, files)
        shutil.copyfile(texts(), Path(base_dir) / "zarnexlib" / NAME)


setup(cmdclass={"build_py": BuildPy, "sdist": Sdist})

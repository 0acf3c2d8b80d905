#!/bin/sh
# `pip install bindings/python` as docs/python.md gives it, with no network:
# into a virtual environment that sees Debian's setuptools
# (--system-site-packages), without build isolation and without an index.
# The installed package then works from outside the source tree.
#   pip_install.sh PYTHON BINDINGS_DIR LIBRARY_DIR
set -eu
python="$1"
bindings="$2"
libraries="$3"
work=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-pip-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$python" -m venv --system-site-packages "$work/venv"
# A copy, so that the build leaves nothing in the source tree.
cp -r "$bindings" "$work/source"
"$work/venv/bin/python" -m pip install --no-build-isolation --no-index --no-cache-dir --quiet "$work/source"
cd "$work"
ZARNEXLIB="$libraries" PYTHONPATH= "$work/venv/bin/python" - <<'PY'
import pathlib, sys, zarnexlib
where = pathlib.Path(zarnexlib.__file__).resolve()
assert pathlib.Path(sys.prefix).resolve() in where.parents, f"imported from {where}, not the environment"
assert (where.parent / "py.typed").is_file(), "py.typed is not installed"
table = [10000 + 1000 * k for k in range(81)]
assert zarnexlib.wavelength_to_position(345.7, table) == 24559
print("installed at", where.parent)
PY
"$work/venv/bin/python" -m zarnexlib --help >/dev/null

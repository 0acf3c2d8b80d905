#!/bin/sh
# `pip install bindings/python` as docs/python.md gives it, with no network:
# into a virtual environment that sees Debian's setuptools
# (--system-site-packages), without build isolation and without an index.
# The installed package then works from outside the source tree, with its
# copy of the shared texts; and so does one installed from a source
# distribution.
#   pip_install.sh PYTHON SOURCE_DIR LIBRARY_DIR
set -eu
python="$1"
source_dir="$2"
libraries="$3"
work=$(mktemp -d "${TMPDIR:-/tmp}/zarnex-pip-XXXXXX")
trap 'rm -rf "$work"' EXIT

"$python" -m venv --system-site-packages "$work/venv"
# A copy of what the build reads, laid out as in the checkout, so that the
# build leaves nothing in the source tree.
mkdir -p "$work/source/bindings" "$work/source/client"
cp -r "$source_dir/bindings/python" "$work/source/bindings/python"
cp "$source_dir/client/texts.json" "$work/source/client/"
"$work/venv/bin/python" -m pip install --no-build-isolation --no-index --no-cache-dir --quiet \
    "$work/source/bindings/python"
check() {
    ZARNEXLIB="$libraries" PYTHONPATH= "$work/venv/bin/python" - "$source_dir/client/texts.json" <<'PY'
import json, pathlib, sys, zarnexlib
from zarnexlib import errors
where = pathlib.Path(zarnexlib.__file__).resolve()
assert pathlib.Path(sys.prefix).resolve() in where.parents, f"imported from {where}, not the environment"
assert (where.parent / "py.typed").is_file(), "py.typed is not installed"
installed = where.parent / "texts.json"
assert installed.is_file(), "texts.json is not installed"
assert json.loads(installed.read_text()) == json.loads(pathlib.Path(sys.argv[1]).read_text()), "another texts.json"
table = [10000 + 1000 * k for k in range(81)]
assert zarnexlib.wavelength_to_position(345.7, table) == 24559
assert str(errors.error("ZARN_SetPosition", -1)).endswith("the move could not be sent to the controller")
print("installed at", where.parent)
PY
}
cd "$work"
check
"$work/venv/bin/python" -m zarnexlib --help >/dev/null

# A source distribution carries the texts itself: it installs with no
# checkout around it.
"$work/venv/bin/python" -m pip uninstall --yes --quiet zarnexlib
(cd "$work/source/bindings/python" && "$work/venv/bin/python" -W ignore setup.py --quiet sdist --dist-dir "$work/dist")
mkdir "$work/alone"
tar -xzf "$work/dist"/zarnexlib-*.tar.gz -C "$work/alone"
"$work/venv/bin/python" -m pip install --no-build-isolation --no-index --no-cache-dir --quiet "$work/alone"/zarnexlib-*
check
"$work/venv/bin/python" -m zarnexlib --help >/dev/null

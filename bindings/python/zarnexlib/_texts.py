"""The words that the package shares with the ``zarnex`` tool and the Tango
server: what each failure result of the exports means, and the texts of the
careful use of the library. They stand in one data file, ``client/texts.json``
of the source tree, which the tool and the server compile in. Imported from
the source tree (``PYTHONPATH=bindings/python``), the package reads that
file; an installed package reads the copy that its build put beside this
module.
"""

from __future__ import annotations

import json
import re
from pathlib import Path
from typing import Dict, Tuple

_NAME = "texts.json"
_HERE = Path(__file__).resolve().parent
# The installed copy first; then the source tree's file, two folders above
# the package (bindings/python/zarnexlib).
_PLACES = (_HERE / _NAME, _HERE.parent.parent.parent / "client" / _NAME)


def _find() -> Path:
    for place in _PLACES:
        if place.is_file():
            return place
    raise ImportError(f"zarnexlib: its {_NAME} is in none of {', '.join(str(p) for p in _PLACES)}: install the "
                      f"package with pip or its Debian package, or import it from the source tree")


#: The file the texts were read from.
READ_FROM = _find()
with open(READ_FROM, encoding="utf-8") as _source:
    _DATA = json.load(_source)

#: What each failure result means, by (export, result).
MEANINGS: Dict[Tuple[str, int], str] = {(call, result): meaning for call, result, meaning in _DATA["meanings"]}
#: Every shared text by its name; a {name} in one stands for a value.
TEXTS: Dict[str, str] = dict(_DATA["texts"])

_PLACEHOLDER = re.compile(r"\{([a-z0-9_]+)\}")


def fill(name: str, **values: object) -> str:
    """The text called ``name`` with each {placeholder} of ``values``
    replaced by its value (as text); a placeholder not given stays."""
    return _PLACEHOLDER.sub(lambda m: str(values[m.group(1)]) if m.group(1) in values else m.group(0), TEXTS[name])

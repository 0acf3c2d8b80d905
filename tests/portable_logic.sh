#!/bin/sh
# The logic knows the operating system only through src/platform/platform.h:
# no file under src/link, src/motion, src/calibration or src/interface, nor
# platform.h itself, includes anything but the C++ standard library's own
# headers (and the project's quoted ones, which this same check covers).
#
#   portable_logic.sh SOURCE_DIR
set -eu
src="$1/src"
standard='algorithm|array|cmath|cstddef|cstdint|cstdio|cstdlib|cstring|iterator|limits|type_traits|utility'
bad=$(grep -rn '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' \
        "$src/link" "$src/motion" "$src/calibration" "$src/interface" "$src/platform/platform.h" |
      grep -Ev "<($standard)>" || true)
if [ -n "$bad" ]; then
    echo "an OS or third-party header in the portable logic:" >&2
    echo "$bad" >&2
    exit 1
fi
echo "portable logic: standard headers only"

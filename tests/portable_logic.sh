#!/bin/sh
# The logic knows the operating system only through src/platform/platform.h.
# A file under src/link, src/motion, src/calibration or src/interface
# includes nothing but
#   - the C++ standard library's own headers, in angle brackets,
#   - a header of those four folders, quoted and named from src/
#     ("link/commands.h"),
#   - the platform interface, "platform/platform.h",
#   - the public headers, "zarnexlib.h" and "zarnexconv.h";
# and platform.h itself nothing but standard headers. So neither a
# platform's own file nor anything of the simulator, the tool or the tests
# comes in, not even by a path that climbs out ("../sim/x.h"), and what the
# logic does include is covered by this same check.
#
#   portable_logic.sh SOURCE_DIR
set -eu
src="$1/src"
logic="$src/link $src/motion $src/calibration $src/interface"
# An include line, and the same after grep's "file:line:".
include='[[:space:]]*#[[:space:]]*include[[:space:]]*'
listed='^[^:]*:[0-9]+:'$include
standard='algorithm|array|cmath|cstddef|cstdint|cstdio|cstdlib|cstring|iterator|limits|type_traits|utility'
project='(link|motion|calibration|interface)/[A-Za-z0-9_]+\.h|platform/platform\.h|zarnexlib\.h|zarnexconv\.h'
end='[[:space:]]*(//.*)?$'

# Every include, angle-bracketed or quoted (or a macro, which says nothing of
# what it brings in), that is not on the list.
# shellcheck disable=SC2086 # the folders are words of their own
bad=$( { grep -rHn "^$include" $logic | grep -Ev "$listed(<($standard)>|\"($project)\")$end" || true
         grep -Hn "^$include" "$src/platform/platform.h" | grep -Ev "$listed<($standard)>$end" || true
       } )
if [ -n "$bad" ]; then
    echo "the portable logic includes what is not its own, the platform interface, a public or a standard header:" >&2
    echo "$bad" >&2
    exit 1
fi
echo "portable logic: standard headers, its own, platform/platform.h and the public headers only"

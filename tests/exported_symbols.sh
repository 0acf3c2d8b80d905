#!/bin/sh
# The shared object's dynamic symbol table defines the ten exports and
# nothing else.
set -eu
library="$1"
expected="ZARN_CloseConnection
ZARN_GetDeviceData
ZARN_GetPosition
ZARN_GetWavelength
ZARN_HomingRunActive
ZARN_OpenConnection
ZARN_PositionReached
ZARN_RunReferenceSequence
ZARN_SetPosition
ZARN_SetWavelength"
actual=$(nm -D --defined-only "$library" | awk '{print $3}' | sort)
if [ "$actual" != "$expected" ]; then
    echo "exported: $actual" >&2
    echo "expected: $expected" >&2
    exit 1
fi
readelf -d "$library" | grep -q 'SONAME.*\[libzarnexlib\.so\.1\]' || {
    echo "no soname libzarnexlib.so.1" >&2
    exit 1
}

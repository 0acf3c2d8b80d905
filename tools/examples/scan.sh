#!/bin/sh
# A scan from 500 to 520 nm in steps of 5 nm, staying 200 ms at each point,
# into scan.csv: the instrument homed and its calibration table saved
# first, so that every point converts through the same table.
#
#   scan.sh [PORT]        PORT: ttyUSB0, /dev/serial/by-id/..., default ttyUSB0
set -eu
port=${1:-ttyUSB0}

zarnex --port "$port" info --save instrument.table
zarnex --port "$port" home
# Each point is read back and checked; a point that is not reached ends the
# scan with exit status 1, keeping the rows measured so far.
zarnex --port "$port" scan 500 520 5 --dwell 200 --table instrument.table --csv scan.csv
echo "scan.csv: $(($(wc -l <scan.csv) - 2)) points"

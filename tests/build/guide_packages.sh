#!/bin/sh
# Every Debian package the Makefile installs for a build or the tests, and
# every build dependency of debian/control (which `make package` installs),
# is named in the building guide, docs/building.md, in backticks as its
# table of packages lists them.
#
#   guide_packages.sh SOURCE_DIR
set -eu

source_dir="$1"
status=0
packages=$(sed -n 's/^[A-Z_]*_PACKAGES *= *//p' "$source_dir/Makefile" | tr ' ' '\n' | grep -v '^\$' | grep -v '^$')
[ -n "$packages" ] || { echo "FAIL no package lists in the Makefile" >&2; exit 1; }
# Build-Depends: one relation a line, with versions, profiles and debhelper's
# own sequence and compat names left out.
build_deps=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$source_dir/debian/control" | sed '1d;$d' |
    sed 's/[(<].*//; s/,//; s/:any//; s/[[:space:]]//g' | grep -v -e '^$' -e '^debhelper-compat$' -e '^dh-sequence-')
[ -n "$build_deps" ] || { echo "FAIL no build dependencies in debian/control" >&2; exit 1; }
packages="$packages
$build_deps"
for package in $packages; do
    if grep -Fq "\`$package\`" "$source_dir/docs/building.md"; then
        echo "ok   $package" >&2
    else
        echo "FAIL docs/building.md does not name the package $package" >&2
        status=1
    fi
done
exit $status

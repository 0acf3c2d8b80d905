#!/bin/sh
# Every Debian package the Makefile installs for a build or the tests is
# named in README.md, in backticks as the README lists them.
#
#   readme_packages.sh SOURCE_DIR
set -eu

source_dir="$1"
status=0
packages=$(sed -n 's/^[A-Z_]*_PACKAGES *= *//p' "$source_dir/Makefile" | tr ' ' '\n' | grep -v '^\$' | grep -v '^$')
[ -n "$packages" ] || { echo "FAIL no package lists in the Makefile" >&2; exit 1; }
for package in $packages; do
    if grep -Fq "\`$package\`" "$source_dir/README.md"; then
        echo "ok   $package" >&2
    else
        echo "FAIL README.md does not name the package $package" >&2
        status=1
    fi
done
exit $status

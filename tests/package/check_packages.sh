#!/bin/sh
# The Debian packages that `make package` builds hold what a user installs,
# and depend on nothing but Debian's own packages.
#
#   check_packages.sh PACKAGE_BUILD_DIR
set -eu
dir="$1"
status=0
fail() {
    echo "FAIL $*" >&2
    status=1
}

library=$(ls "$dir"/zarnexlib_*.deb 2>/dev/null | head -n 1)
python=$(ls "$dir"/python3-zarnexlib_*.deb 2>/dev/null | head -n 1)
[ -n "$library" ] || { echo "FAIL no zarnexlib package in $dir" >&2; exit 1; }
[ -n "$python" ] || { echo "FAIL no python3-zarnexlib package in $dir" >&2; exit 1; }

# has PACKAGE PATTERN: the package holds a file whose path matches PATTERN.
has() {
    dpkg-deb --contents "$1" | awk '{print $NF}' | grep -Eq "$2" || fail "$(basename "$1") holds no $2"
}
has "$library" '^\./usr/bin/zarnex$'
has "$library" '^\./usr/bin/zarnex-sim$'
has "$library" '^\./usr/lib/.*libzarnexlib\.so\.1'
has "$library" '^\./usr/lib/.*libzarnexconv\.so\.1'
has "$library" '^\./usr/include/zarnexlib\.h$'
has "$library" '^\./usr/include/zarnexconv\.h$'
has "$library" '/pkgconfig/zarnexlib\.pc$'
has "$library" '/cmake/Zarnexlib/ZarnexlibConfig\.cmake$'
has "$library" '^\./usr/share/man/man1/zarnex\.1'
has "$python" '/dist-packages/zarnexlib/__init__\.py$'

# Every dependency is a package of Debian 12 itself.
for deb in "$library" "$python"; do
    depends=$(dpkg-deb --field "$deb" Depends)
    echo "$(basename "$deb"): Depends: $depends" >&2
    for name in $(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$'); do
        case "$name" in
            zarnexlib) ;;   # the Python package needs the library's package
            *) dpkg-query -W "$name" >/dev/null 2>&1 || apt-cache show "$name" >/dev/null 2>&1 ||
                   fail "$(basename "$deb") depends on $name, which is no Debian package" ;;
        esac
    done
done
[ $status -ne 0 ] || echo "ok   the Debian packages hold what a user installs and depend on Debian alone" >&2
exit $status

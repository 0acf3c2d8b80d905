#!/bin/bash
# Run by scripts/fresh-machine-check as root inside its new Debian 12
# minbase root, in the checkout cloned there: the Debian packages that
# `make package` built, used as the building guide's Installing section
# (docs/building.md) says, on a machine that has nothing else of the project.
#
#   1. `apt-get install ./*.deb` in the folder of the packages, every one of
#      them, as a user installs a local set: apt brings what they depend on.
#      tango-common's account tango is then in dialout (zarnex-tango's
#      postinst), so that a server Tango's Starter runs opens a serial port.
#   2. `zarnex --sim demo` (its output is checked by the caller).
#   3. `import zarnexlib` from /usr/lib/python3/dist-packages under
#      /usr/bin/python3, and the Python examples of the README and the
#      Python guide against zarnex-sim, with no path to the libraries: the
#      system's loader finds them.
#   4. The tools a C programmer adds (gcc, libc6-dev, pkgconf, cmake); the C
#      examples of the README and the C guide built with
#      `pkg-config --cflags --libs zarnexlib` and with find_package(Zarnexlib),
#      each run against zarnex-sim.
#   5. `apt-get remove --purge` of the packages: none of the files that
#      `dpkg -L` listed for them is left, only folders that other packages
#      still hold, and tango has left dialout.
#   6. The tools of 4 and what apt brought for the packages removed too, and
#      the root's set of packages checked to be the one it had before 1, so
#      that the caller's `make demo` runs on the machine as it was.
#
#   fresh_install.sh PACKAGE_DIR DEMO_LOG
#
# Prints one line per step; exits 1 at the first step that fails.
set -euo pipefail
debs=$1
demo_log=$2
checkout=$(cd "$(dirname "$0")/../.." && pwd)
export DEBIAN_FRONTEND=noninteractive
# What a C programmer installs to build against the -dev package.
c_tools="gcc libc6-dev pkgconf cmake"

start=$SECONDS
step() { printf 'fresh_install: %s (%d s)\n' "$*" $((SECONDS - start)); }
fail() {
    printf 'fresh_install: FAILED: %s\n' "$*" >&2
    exit 1
}
apt() { apt-get -y -q -o Dpkg::Use-Pty=0 --no-install-recommends "$@"; }

packages=()
for deb in "$debs"/*.deb; do
    packages+=("$(dpkg-deb --field "$deb" Package)")
done
[ ${#packages[@]} -gt 0 ] || fail "no .deb in $debs"
dpkg-query -W -f='${Package}:${Architecture}\n' | sort >/tmp/zarnex-packages-before

# --- 1
apt-get -q update >/dev/null
(cd "$debs" && apt install ./*.deb) >/tmp/zarnex-apt-install.log 2>&1 ||
    { cat /tmp/zarnex-apt-install.log >&2; fail "apt-get install ./*.deb"; }
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" | grep -q 'install ok installed' || fail "$package is not installed"
    dpkg -L "$package" >>/tmp/zarnex-files
done
in_dialout() { getent passwd tango >/dev/null && id -nG tango | tr ' ' '\n' | grep -qx dialout; }
in_dialout || fail "the tango account is not in dialout after the install: $(id tango 2>&1)"
step "installed ${#packages[@]} packages: ${packages[*]}; tango in dialout; apt brought" \
    "$(comm -13 /tmp/zarnex-packages-before <(dpkg-query -W -f='${Package}:${Architecture}\n' | sort) |
        grep -cvE "^($(IFS='|'; echo "${packages[*]}")):") more"

# --- 2
[ "$(command -v zarnex)" = /usr/bin/zarnex ] || fail "zarnex is not /usr/bin/zarnex"
zarnex --sim demo </dev/null >"$demo_log" 2>&1 || { tail -n 20 "$demo_log" >&2; fail "zarnex --sim demo"; }
step "zarnex --sim demo ran (/usr/bin/zarnex)"

# --- 3
# From /, with the tests' simulator helper on the path and nothing of the
# checkout's package: the one imported is the installed one.
python_env=(env ZARNEX_SIM=/usr/bin/zarnex-sim PYTHONPATH="$checkout/tests/python")
where=$(cd / && "${python_env[@]}" /usr/bin/python3 -c 'import zarnexlib; print(zarnexlib.__file__)')
[ "$where" = /usr/lib/python3/dist-packages/zarnexlib/__init__.py ] || fail "import zarnexlib found $where"
(cd / && "${python_env[@]}" setsid -w /usr/bin/python3 "$checkout/tests/python/readme_python.py" \
    "$checkout/README.md" "$checkout/docs/python.md") >/tmp/zarnex-python.log 2>&1 </dev/null ||
    { cat /tmp/zarnex-python.log >&2; fail "the Python examples of the README and docs/python.md"; }
step "import zarnexlib ($where) and the Python examples of the README and docs/python.md ran under /usr/bin/python3"

# --- 4
# shellcheck disable=SC2086
apt install $c_tools >/tmp/zarnex-apt-tools.log 2>&1 ||
    { cat /tmp/zarnex-apt-tools.log >&2; fail "apt-get install $c_tools"; }
cflags=$(pkg-config --cflags zarnexlib | sed 's/ *$//')
[ -z "$cflags" ] || [ "$cflags" = -I/usr/include ] || fail "pkg-config --cflags zarnexlib prints '$cflags'"
step "installed $c_tools; pkg-config --cflags --libs zarnexlib: '$(pkg-config --cflags --libs zarnexlib | sed 's/ *$//')'"
for how in pkg-config cmake; do
    "$checkout/tests/readme/check_examples.sh" c-built "$checkout/tests/package/build_example.sh $how" \
        /usr/bin/zarnex-sim "$checkout/README.md" "$checkout/docs/library.md" >/tmp/zarnex-c.log 2>&1 ||
        { cat /tmp/zarnex-c.log >&2; fail "the C examples of the README and docs/library.md built with $how"; }
    step "the C examples of the README and docs/library.md, built with $how, ran against zarnex-sim:" \
        "$(grep -c '^ok' /tmp/zarnex-c.log) output(s) as the documents show"
done

# --- 5
apt remove --purge "${packages[@]}" >/tmp/zarnex-apt-remove.log 2>&1 ||
    { cat /tmp/zarnex-apt-remove.log >&2; fail "apt-get remove --purge"; }
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q .; then
        fail "$package is still known to dpkg: $(dpkg-query -W -f='${Status}' "$package")"
    fi
done
left=0
total=$(sort -u /tmp/zarnex-files | wc -l)
while IFS= read -r path; do
    # dpkg -L starts with the root itself, "/.".
    [ "$path" != /. ] || continue
    [ -e "$path" ] || [ -L "$path" ] || continue
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then
        continue
    fi
    echo "left behind: $path" >&2
    left=$((left + 1))
done < <(sort -u /tmp/zarnex-files)
[ $left -eq 0 ] || fail "$left of the packages' paths are left after apt-get remove --purge"
! in_dialout || fail "the tango account is still in dialout after the purge: $(id tango)"
step "removed and purged; none of the $total paths that dpkg -L listed is left but folders other packages hold;" \
    "tango left dialout"

# --- 6
# shellcheck disable=SC2086
apt purge $c_tools >/tmp/zarnex-apt-purge.log 2>&1 && apt autoremove --purge >>/tmp/zarnex-apt-purge.log 2>&1 ||
    { cat /tmp/zarnex-apt-purge.log >&2; fail "removing $c_tools and what apt brought"; }
if ! diff /tmp/zarnex-packages-before <(dpkg-query -W -f='${Package}:${Architecture}\n' | sort) >/tmp/zarnex-diff; then
    cat /tmp/zarnex-diff >&2
    fail "the root's packages differ from those it had before the install"
fi
step "the root has the $(wc -l </tmp/zarnex-packages-before) packages it had before"

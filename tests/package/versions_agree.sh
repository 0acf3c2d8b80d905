#!/bin/sh
# The version that the Debian packages carry (debian/changelog's latest
# entry) and the ones the Python package states (pyproject.toml, and
# __version__, which python3-zarnexlib installs as it is) are the project's
# own, project(Zarnexlib VERSION ...) in CMakeLists.txt.
#
#   versions_agree.sh SOURCE_DIR PROJECT_VERSION
set -eu
source_dir=$1
project=$2
status=0
agree() {  # agree WHAT VERSION
    if [ "$2" = "$project" ]; then
        echo "ok   $1: $2"
    else
        echo "FAIL $1 says '$2', the project is at $project (CMakeLists.txt)" >&2
        status=1
    fi
}
agree debian/changelog "$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)"
agree bindings/python/pyproject.toml \
    "$(sed -n 's/^version *= *"\(.*\)"$/\1/p' "$source_dir/bindings/python/pyproject.toml")"
agree bindings/python/zarnexlib/__init__.py \
    "$(sed -n 's/^__version__ *= *"\(.*\)"$/\1/p' "$source_dir/bindings/python/zarnexlib/__init__.py")"
exit $status

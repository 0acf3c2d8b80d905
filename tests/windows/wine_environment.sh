# Sourced by the scripts that run Wine for the Windows tests.
#
# wine_environment PREFIX: the environment of the prefix PREFIX, of the kind
# that WINEARCH names: win32 (the default), run by `wine`, or win64, run by
# the 64-bit loader that ZARNEX_WINE names (Debian's wine64 has no command of
# its own on the path: /usr/lib/wine/wine64). Sets `wine` to the loader, and
# `wine_version` to what it says of itself, so that every test's output says
# which Wine ran it.
wine_environment() {
    export WINEPREFIX="$1" WINEARCH="${WINEARCH:-win32}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wine="${ZARNEX_WINE:-wine}"
    # Without a display a message box returns at once instead of waiting for
    # a click that never comes. A loader inherited from the caller would
    # start this prefix's programs in place of `wine`.
    unset DISPLAY WAYLAND_DISPLAY WINELOADER
    wine_version="$("$wine" --version) ($wine, $WINEARCH)"
}

# shellcheck shell=bash
# Sourced by the tests that run the Windows build under wine
# (tests/windows_smoke.sh, tests/package_test.sh):
#
#   install_windows_tools [PACKAGE...]
#                              installs the cross compiler, wine, wine64 and
#                              procps from Debian when they are missing, with
#                              the other packages given (the caller's own
#                              missing ones), and sets windows_tools_installed
#                              to what it installed
#   start_wine DIR EXE         a wine configuration of our own in DIR/wine,
#                              created by a first start of EXE (given quit);
#                              then one wine server that stays for every run
#                              until stop_wine
#   stop_wine                  ends that wine server, if start_wine ran

install_windows_tools() {
    local need=("$@")
    command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64-posix)
    command -v wine >/dev/null 2>&1 || need+=(wine)
    [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
    command -v ps >/dev/null 2>&1 || need+=(procps)
    if [ ${#need[@]} -gt 0 ]; then
        export DEBIAN_FRONTEND=noninteractive
        apt-get update
        apt-get install -y "${need[@]}"
    fi
    windows_tools_installed="${need[*]:-nothing}"
}

# No display is needed for console programs; the .NET and HTML runtimes that
# a new configuration offers to fetch are switched off. The first start
# creates the configuration; the wine server it leaves is replaced by one
# started here, without any limit the caller may set on a later run (the
# smoke test limits the address space of one), which stays until stop_wine.
start_wine() {
    wine_prefix="$1/wine"
    export WINEPREFIX="$wine_prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
    unset DISPLAY WAYLAND_DISPLAY
    printf 'quit\n' | wine "$2" >/dev/null 2>&1
    wineserver -k || true
    wineserver -w
    wineserver -p
}

# Only the server of our configuration: before start_wine there is none, and
# wineserver would reach the user's own.
stop_wine() {
    [ -n "${wine_prefix:-}" ] && WINEPREFIX="$wine_prefix" wineserver -k >/dev/null 2>&1 || true
}

#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts what was installed.
# Usage: install_and_start.sh CMAKE BUILD_DIR SOURCE_DIR TREND_OPENER
set -euo pipefail
cmake=$1 build=$2 source=$3 trend_opener=$4

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    # The killed tool leaves the lock file of the port it held behind.
    local lock=LCK..${work//\//_}_module
    rm -f "/run/lock/$lock" "/var/lock/$lock"
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do
        [[ -f $log ]] && { echo "--- $(basename "$log")" >&2; cat "$log" >&2; }
    done
    exit 1
}
# Waits up to 10 s for the file to contain the pattern.
wait_for() {
    local file=$1 pattern=$2
    for _ in $(seq 100); do
        grep -q -- "$pattern" "$file" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install"

# What lands where.
for f in bin/qrw418 bin/qrw418-sim bin/qrw418-cli share/applications/qrw418.desktop \
         share/icons/hicolor/32x32/apps/qrw418.png \
         share/man/man1/qrw418.1 share/man/man1/qrw418-cli.1 share/man/man1/qrw418-sim.1; do
    [[ -e $prefix/$f ]] || fail "$f not installed"
done
[[ -x $prefix/bin/qrw418 && -x $prefix/bin/qrw418-sim && -x $prefix/bin/qrw418-cli ]] ||
    fail "programs not executable"
# The trend window's library lies in the package's private library folder,
# and the window's program does not load the chart toolkit at start: only the
# trend, when opened, loads it.
trend_library=$(find "$prefix" -path '*/qrw418/libqrw418-trend.so' -print -quit)
[[ -n $trend_library && $trend_library == "$prefix"/lib*/qrw418/libqrw418-trend.so ]] ||
    fail "the trend window's library is not installed in a lib*/qrw418 folder"
# The lists are taken whole before they are searched: grep -q ends at its
# first match, and ldd, still writing, would then end on a broken pipe and
# fail the pipeline.
tool_libraries=$(ldd "$prefix/bin/qrw418")
cli_libraries=$(ldd "$prefix/bin/qrw418-cli")
! grep -Eq 'libQt6(Charts|OpenGL)' <<<"$tool_libraries" || fail "qrw418 links Qt Charts or OpenGL"
# The command-line tool runs where there is no display: no Qt GUI library.
! grep -Eq 'libQt6(Gui|Widgets)' <<<"$cli_libraries" || fail "qrw418-cli links Qt GUI"
cmp -s "$source/ui/icons/qrw418.png" "$prefix/share/icons/hicolor/32x32/apps/qrw418.png" ||
    fail "installed icon differs"
desktop=$prefix/share/applications/qrw418.desktop
grep -qx 'Exec=qrw418' "$desktop" || fail "menu entry does not start qrw418"
grep -qx 'Icon=qrw418' "$desktop" || fail "menu entry does not name the installed icon"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" >"$work/validate.log" 2>&1 || fail "desktop-file-validate"
    [[ ! -s $work/validate.log ]] || fail "desktop-file-validate has remarks"
else
    echo "desktop-file-validate not installed; menu entry not validated"
fi

# The package's hand-made dependency list names every library package that
# the installed programs link against. A sanitizer build links more than a
# release build does and is not one to package; it is not checked.
if command -v dpkg-shlibdeps >/dev/null && [[ -f $build/CPackConfig.cmake ]]; then
    depends=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_DEPENDS "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
    mkdir -p "$work/shlibs/debian" && touch "$work/shlibs/debian/control"
    needed=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$prefix/bin/qrw418" "$prefix/bin/qrw418-sim" \
        "$prefix/bin/qrw418-cli" "$trend_library" 2>/dev/null |
        sed -n 's/^shlibs:Depends=//p' | tr ',' '\n' | sed 's/^ *//; s/ .*//')
    [[ -n $needed ]] || fail "dpkg-shlibdeps found no libraries"
    if grep -Eq '^lib(a|l|t|ub)san' <<<"$needed"; then
        echo "sanitizer build: package dependencies not checked"
    else
        listed=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
        for package in $needed; do
            grep -qxF "$package" <<<"$listed" || fail "package dependencies lack $package"
        done
    fi
fi

# The tool on its own, with a port map that names no device there is: it
# finds no port, opens nothing and keeps running.
export QT_QPA_PLATFORM=offscreen
QRW418_PORTS="COM1=$work/no-such-device" "$prefix/bin/qrw418" >"$work/alone.log" 2>&1 &
pids+=($!)
sleep 1
kill -0 "${pids[-1]}" 2>/dev/null || fail "qrw418 ended within a second"

# The installed tool opens its trend window from the installed library (the
# opener, preloaded, chooses the menu entry once the window is shown). A
# sanitizer build's runtime must come first among the libraries loaded, so
# a preloaded one is not tried there.
if grep -Eq 'lib(a|t|ub)san' <<<"$tool_libraries"; then
    echo "sanitizer build: the trend window's opening not tried"
else
    QRW418_PORTS="COM1=$work/no-such-device" LD_PRELOAD="$trend_opener" \
        timeout 20 "$prefix/bin/qrw418" >"$work/trend.log" 2>&1 || true
    grep -qx 'trend window shown' "$work/trend.log" ||
        fail "the installed qrw418 did not open its trend window"
fi

# The tool against the installed virtual module: it polls it.
"$prefix/bin/qrw418-sim" --verbose --link "$work/module" >"$work/sim.out" 2>"$work/sim.log" &
pids+=($!)
wait_for "$work/sim.out" /dev/ || fail "qrw418-sim gave no device"
# The installed command-line tool reads it (before the window holds the port).
QRW418_PORTS="COM1=$work/module" "$prefix/bin/qrw418-cli" status --port COM1 --json \
    >"$work/cli.log" 2>&1 || fail "qrw418-cli status"
grep -q '"coefficient":1000' "$work/cli.log" || fail "qrw418-cli status gave no coefficient"
QRW418_PORTS="COM1=$work/module" "$prefix/bin/qrw418" >"$work/polled.log" 2>&1 &
pids+=($!)
wait_for "$work/sim.log" '-> 01 03 00 00 00 15 84 05' || fail "the installed tool did not poll"
kill -0 "${pids[-1]}" 2>/dev/null || fail "qrw418 ended while polling"

echo "installed into a temporary prefix; qrw418 started alone and polled qrw418-sim; qrw418-cli read it"

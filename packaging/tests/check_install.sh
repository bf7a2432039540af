#!/bin/sh
# Installs a build into a temporary prefix and checks what a user's machine would get:
# the layout, the desktop entry, that the program and the filter tool find their libraries
# without LD_LIBRARY_PATH, and that the installed program starts on a private sound server
# (under the test display), routes the default output through TavikStream and puts it back
# when asked to quit.
#
#   check_install.sh BUILD_DIR SOURCE_DIR
set -eu

build=${1:?usage: check_install.sh BUILD_DIR SOURCE_DIR}
source_dir=${2:?usage: check_install.sh BUILD_DIR SOURCE_DIR}
work=$(mktemp -d)
prefix="$work/prefix"
program_pid=""

cleanup() {
    if [ -n "$program_pid" ]; then kill -9 "$program_pid" 2>/dev/null || true; fi
    sh "$source_dir/tools/pulse-test-server/stop.sh" "$work/pulse" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/velmor-lumo bin/velmor-make-filter lib/libdap_lib_shared.so.1 \
         share/applications/velmor-lumo.desktop \
         share/icons/hicolor/scalable/apps/velmor-lumo.svg share/icons/hicolor/48x48/apps/velmor-lumo.png \
         share/icons/hicolor/256x256/apps/velmor-lumo.png; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done
[ -n "$(find "$prefix/share/velmor-lumo/EQ Presets" -name '*.lumo2' | head -1)" ] || fail "no factory presets installed"
if [ -d "$source_dir/resources/Languages" ]; then
    for code in en fr de no; do
        [ -f "$prefix/share/velmor-lumo/Languages/translation.$code.txt" ] || fail "translation.$code.txt is not installed"
    done
fi
if [ -d "$source_dir/docs/manual" ]; then
    [ -n "$(find "$prefix/share/doc/velmor-lumo" -type f | head -1)" ] || fail "the manual is not installed"
fi

desktop-file-validate "$prefix/share/applications/velmor-lumo.desktop" || fail "the desktop entry is not valid"

# The libraries come from the prefix, through the programs' own RUNPATH.
for program in velmor-lumo velmor-make-filter; do
    libraries=$(env -u LD_LIBRARY_PATH ldd "$prefix/bin/$program")
    if echo "$libraries" | grep -q "not found"; then
        echo "$libraries" >&2
        fail "$program misses a library"
    fi
done
env -u LD_LIBRARY_PATH ldd "$prefix/bin/velmor-lumo" | grep "libdap_lib_shared" | grep -q "$prefix" \
    || fail "velmor-lumo does not take libdap_lib_shared from the prefix"

# The installed program on a private sound server, with a fresh user folder and nothing
# pointing it at the source tree.
[ -n "${DISPLAY:-}" ] || fail "no test display"
sh "$source_dir/tools/pulse-test-server/start.sh" "$work/pulse" >/dev/null
set -a
. "$work/pulse/env"
set +a
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
mkdir -p "$HOME"
unset VELMOR_RESOURCES_DIR LD_LIBRARY_PATH

# Started by name from another folder, as the desktop menu starts it.
(cd / && PATH="$prefix/bin:$PATH" exec velmor-lumo) >"$work/program.log" 2>&1 &
program_pid=$!
echo "$program_pid" >>"$work/pulse/pids"

i=0
until [ "$(pactl get-default-sink)" = "TavikStream" ]; do
    i=$((i + 1))
    if [ "$i" -gt 600 ] || ! kill -0 "$program_pid" 2>/dev/null; then
        cat "$work/program.log" >&2
        fail "the installed program did not route the default output through TavikStream"
    fi
    sleep 0.1
done

kill -TERM "$program_pid"
status=0
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || { cat "$work/program.log" >&2; fail "the installed program ended with status $status"; }
[ "$(pactl get-default-sink)" = "velmor_test_output" ] || fail "the default output was not put back"

echo "installed layout, desktop entry, libraries and start-up: ok"

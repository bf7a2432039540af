#!/bin/sh
# Installs a build into a temporary prefix and checks what a user's machine would get:
# the layout, the desktop entry, that the program and the filter tool find their private
# libraries without LD_LIBRARY_PATH (the remote service's when the program opens it, with
# pairing on), and that the installed program starts on a private sound
# server (under the test display), routes the default output through TavikStream, shows a
# window whose WM_CLASS is the desktop entry's StartupWMClass (so docks group the window with
# its launcher) and puts the output back when asked to quit.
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

for f in bin/velmor-lumo bin/velmor-make-filter \
         share/applications/velmor-lumo.desktop \
         share/icons/hicolor/scalable/apps/velmor-lumo.svg share/icons/hicolor/48x48/apps/velmor-lumo.png \
         share/icons/hicolor/256x256/apps/velmor-lumo.png \
         share/man/man1/velmor-lumo.1.gz share/man/man1/velmor-make-filter.1.gz \
         share/doc/velmor-lumo/copyright share/doc/velmor-lumo/changelog.gz; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done
for f in share/man/man1/velmor-lumo.1.gz share/man/man1/velmor-make-filter.1.gz share/doc/velmor-lumo/changelog.gz; do
    gzip -t "$prefix/$f" || fail "$f is not compressed"
done
# The libraries are private: in the program's own folder under lib (multiarch or not), not
# where the dynamic linker looks for everyone's.
private=$(find "$prefix/lib" -name 'libdap_lib_shared.so.1' -path '*/velmor-lumo/*')
[ -n "$private" ] || fail "libdap_lib_shared.so.1 is not installed in a private library folder"
[ -e "$(dirname "$private")/libVelmorPlayer_sdk.so" ] || fail "libVelmorPlayer_sdk.so is not beside libdap_lib_shared"
[ -z "$(find "$prefix/lib" -maxdepth 2 -name 'lib*.so*' ! -path '*/velmor-lumo/*')" ] || fail "a library is installed outside the private folder"
[ -n "$(find "$prefix/share/velmor-lumo/EQ Presets" -name '*.lumo2' | head -1)" ] || fail "no factory presets installed"
if [ -d "$source_dir/resources/Languages" ]; then
    for code in en fr de no; do
        [ -f "$prefix/share/velmor-lumo/Languages/translation.$code.txt" ] || fail "translation.$code.txt is not installed"
    done
fi
if [ -d "$source_dir/docs/manual" ]; then
    # Where the program reads it, and through the documentation folder's link (doc-base's path).
    [ -f "$prefix/share/velmor-lumo/manual/index.html" ] || fail "the manual is not installed"
    [ -f "$prefix/share/doc/velmor-lumo/manual/index.html" ] || fail "share/doc/velmor-lumo/manual does not lead to the manual"
    grep -q "^Index: /usr/share/doc/velmor-lumo/manual/index.html$" "$prefix/share/doc-base/velmor-lumo-manual" \
        || fail "doc-base does not register the manual"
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
env -u LD_LIBRARY_PATH ldd "$prefix/bin/velmor-lumo" | grep libdap_lib_shared | grep -q "$prefix/" \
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
# Pairing on, so that the program opens libVelmorPlayer_sdk (it is not linked: opened when the
# remote service starts), which must come from the prefix too.
mkdir -p "$XDG_CONFIG_HOME/Tavik Studio"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="enablepairing" val="1"/>\n</PROPERTIES>\n' \
    >"$XDG_CONFIG_HOME/Tavik Studio/Velmor Lumo+.settings"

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

# Its window's class is the one the desktop entry announces (the class part of WM_CLASS).
wm_class=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/velmor-lumo.desktop")
[ -n "$wm_class" ] || fail "the desktop entry has no StartupWMClass"
i=0
found=0
while [ "$found" -eq 0 ]; do
    for window in $(xdotool search --pid "$program_pid" 2>/dev/null); do
        class=$(xprop -id "$window" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS(STRING) = ".*", "\(.*\)"$/\1/p')
        [ -n "$class" ] || continue
        [ "$class" = "$wm_class" ] || fail "a window's WM_CLASS is \"$class\", the desktop entry's StartupWMClass \"$wm_class\""
        found=$((found + 1))
    done
    i=$((i + 1))
    if [ "$found" -eq 0 ]; then
        if [ "$i" -gt 300 ]; then
            cat "$work/program.log" >&2
            fail "the installed program shows no window with a WM_CLASS"
        fi
        sleep 0.1
    fi
done

i=0
until grep -q "$prefix/.*/libVelmorPlayer_sdk.so" "/proc/$program_pid/maps"; do
    i=$((i + 1))
    if [ "$i" -gt 300 ]; then
        cat "$work/program.log" >&2
        grep "libVelmorPlayer_sdk" "/proc/$program_pid/maps" >&2 || true
        fail "velmor-lumo does not take libVelmorPlayer_sdk from the prefix when the remote service starts"
    fi
    sleep 0.1
done

kill -TERM "$program_pid"
status=0
wait "$program_pid" || status=$?
program_pid=""
[ "$status" -eq 0 ] || { cat "$work/program.log" >&2; fail "the installed program ended with status $status"; }
[ "$(pactl get-default-sink)" = "velmor_test_output" ] || fail "the default output was not put back"

echo "installed layout, desktop entry, libraries, start-up and window class: ok"

#!/usr/bin/env bash
# Velmor Lumo+ developer entry point.
#   tools/dev.sh run    install what is needed, build the release preset and start the program
#   tools/dev.sh test   install what is needed, build the test and tsan presets and run every test
#                       and every fuzz target (for FUZZ_SECONDS, 20 by default)
#   tools/dev.sh bench  build the release preset and run every benchmark program
#   tools/dev.sh package  build the release preset's Debian package and check it with lintian
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

packages=(
    build-essential cmake ninja-build pkg-config git ccache clang clang-14 libclang-rt-14-dev lld-14 lld
    juce-modules-source juce-tools libcurl4-openssl-dev
    libflac-dev libvorbis-dev libogg-dev libfreetype-dev libfontconfig1-dev libpng-dev libjpeg-dev
    libasound2-dev libjack-jackd2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    zlib1g-dev libcpprest-dev libmicrohttpd-dev libboost-dev libssl-dev libfftw3-dev uuid-dev libpulse-dev
    libavahi-compat-libdnssd-dev avahi-daemon avahi-utils dbus rtkit
    pulseaudio pulseaudio-utils libpipewire-0.3-dev pipewire pipewire-bin pipewire-pulse wireplumber
    libgtest-dev libgmock-dev libbenchmark-dev libspeexdsp-dev libzita-convolver-dev
    xvfb xauth x11-apps x11-utils xdotool wmctrl trayer tint2 openbox fluxbox fonts-dejavu-core fonts-liberation2
    curl wrk sox locales iproute2 util-linux procps python3 desktop-file-utils
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${packages[@]}"
    fi
}

ensure_locale() {
    # A test writes and reads parameter text under a decimal-comma locale.
    if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
        as_root localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "warning: could not generate de_DE.UTF-8"
    fi
}

xvfb_pid=""
start_xvfb() {
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$n" ] && break
            sleep 0.1
        done
        if kill -0 "$xvfb_pid" 2>/dev/null; then
            export DISPLAY=":$n"
            return 0
        fi
    done
    echo "could not start Xvfb" >&2
    return 1
}

stop_services() {
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}

jobs_count() {
    nproc 2>/dev/null || echo 2
}

# A fresh sanitizer build writes about 5.5 GB. A linker that runs out of disk while it writes
# a program dies of a bus error (it maps its output), which says nothing of the cause: the
# free space is checked first (a build that exists already needs far less).
check_free_space() {
    local needed_gb=6
    [ -d "$here/build/test" ] && needed_gb=1
    mkdir -p "$here/build"
    local free_kb
    free_kb=$(df -Pk "$here/build" | awk 'NR == 2 { print $4 }')
    echo "free space for the build: $((free_kb / 1024 / 1024)) GB"
    if [ "${free_kb:-0}" -lt $((needed_gb * 1024 * 1024)) ]; then
        echo "tools/dev.sh: the test build needs about $needed_gb GB free in $here/build; $((free_kb / 1024)) MB are free" >&2
        return 1
    fi
}

cmd_test() {
    install_packages
    ensure_locale
    check_free_space
    local started=$SECONDS
    export CCACHE_BASEDIR="$here"
    cmake --preset test
    cmake --build --preset test -j "$(jobs_count)"
    cmake --preset tsan
    cmake --build --preset tsan -j "$(jobs_count)"
    echo "build took $((SECONDS - started)) s"

    trap stop_services EXIT
    start_xvfb
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/tools/lsan.supp:print_suppressions=0}
    export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
    export FUZZ_SECONDS=${FUZZ_SECONDS:-20}

    # The sanitizer build's tests and fuzz targets run together, as many at a time as there
    # are cores. Each test declares what it needs of the machine (cmake/Velmor.cmake,
    # velmor_add_test: PROCESSORS, RESOURCE_LOCK, RUN_SERIAL), and CTest starts tests by
    # those needs alone: other work on the machine may slow the run, it never holds it up.
    # The tests themselves wait for events, never for a length of time, so a slow machine
    # makes them slower, not red.
    local cores status=0
    cores=$(jobs_count)
    # A failed test's output is cut in the middle when it is long: its start says what ran,
    # its end says what failed.
    ctest --preset test -j "$cores" --test-output-truncation middle || status=1
    ctest --preset tsan -j "$cores" --test-output-truncation middle || status=1
    echo "build and tests took $((SECONDS - started)) s"
    return $status
}

# The program needs a PulseAudio-compatible sound server in the user's session (PulseAudio,
# or PipeWire's pulse server). One that answers is used as it is; otherwise a PulseAudio
# server is started for this user, as a desktop session would.
ensure_sound_server() {
    if pactl info >/dev/null 2>&1; then
        return 0
    fi
    if [ "$(id -u)" -eq 0 ]; then
        echo "warning: running as root; the sound server is started for root" >&2
    fi
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        export XDG_RUNTIME_DIR="/tmp/velmor-runtime-$(id -u)"
        mkdir -p "$XDG_RUNTIME_DIR"
        chmod 700 "$XDG_RUNTIME_DIR"
    fi
    echo "No sound server answers; starting PulseAudio for this session."
    pulseaudio --start --exit-idle-time=-1 --log-target=syslog || true
    local i
    for i in $(seq 50); do
        pactl info >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "warning: the sound server did not start; the program will say so" >&2
}

cmd_run() {
    install_packages
    cmake --preset release
    cmake --build --preset release -j "$(jobs_count)" --target velmor-lumo
    ensure_sound_server
    exec build/release/app/velmor-lumo "$@"
}

cmd_bench() {
    cmake --preset release
    cmake --build --preset release -j "$(jobs_count)"
    local b
    for b in build/release/bench/*/*; do
        if [ -f "$b" ] && [ -x "$b" ]; then
            echo "== $b"
            "$b"
        fi
    done
}

# The package is made from the release build: what it installs is built, CPack packs it and
# lintian judges it (packaging/tests/check_package.sh).
cmd_package() {
    packages+=(lintian man-db)
    install_packages
    export CCACHE_BASEDIR="$here"
    cmake --preset release
    cmake --build --preset release -j "$(jobs_count)" --target check_package
}

case "${1:-}" in
    run) shift; cmd_run "$@" ;;
    test) cmd_test ;;
    bench) cmd_bench ;;
    package) cmd_package ;;
    *) echo "usage: tools/dev.sh run|test|bench|package" >&2; exit 2 ;;
esac

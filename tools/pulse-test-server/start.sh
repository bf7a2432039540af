#!/bin/sh
# Starts a private PulseAudio server for tests and benchmarks, with two null sinks:
# "TavikStream" (the program's virtual device) and "velmor_test_output" (a stand-in for
# the real output, made the default). Everything lives under DIR; nothing of the
# user's own sound server is touched. Prints the environment a client needs, and
# writes it to DIR/env. Stop the server with stop.sh DIR.
#
#   start.sh DIR [RATE]
#
# VELMOR_PULSE_LOG_LEVEL=debug keeps the server's whole story in DIR/pulse.log (what it queued,
# merged and dropped of its events, say); the default, notice, keeps warnings and errors.
#
# VELMOR_PULSE_MEMFD=yes runs the server with memfd, as a desktop's PulseAudio runs (see below
# why tests run without it); a benchmark of what a client costs wants it.
set -eu

dir=${1:?usage: start.sh DIR [RATE]}
rate=${2:-48000}

mkdir -p "$dir/home" "$dir/runtime/pulse" "$dir/config"
chmod 700 "$dir/runtime" "$dir/runtime/pulse"
dir=$(cd "$dir" && pwd)

export HOME="$dir/home"
export XDG_RUNTIME_DIR="$dir/runtime"
export XDG_CONFIG_HOME="$dir/config"
export PULSE_RUNTIME_PATH="$dir/runtime/pulse"
export PULSE_STATE_PATH="$dir/home/state"
socket="$dir/runtime/pulse/native"
export PULSE_SERVER="unix:$socket"
unset PULSE_SINK PULSE_SOURCE DISPLAY

# memfd off: PulseAudio 16.1 has been seen to abort in its IO thread (pa_memblock_unref on a
# block imported from a client's memfd, beside "Cannot send block reference with non-registered
# memfd ID") when recorders of a monitor come and go, taking every later test of the run with it.
# Without memfd, a client maps and unmaps the server's shared memory for each piece it records
# (an open, an mmap and a munmap each time): a recording program idling took 1.6 times the CPU.
mkdir -p "$dir/config/pulse"
cat > "$dir/config/pulse/daemon.conf" <<CONF
default-sample-rate = $rate
alternate-sample-rate = $rate
default-sample-format = float32le
realtime-scheduling = yes
flat-volumes = no
enable-memfd = ${VELMOR_PULSE_MEMFD:-no}
CONF

# -n: no default script, so no hardware, no session modules; only what is loaded here.
PULSE_CONFIG="$dir/config/pulse/daemon.conf" pulseaudio -D -n --exit-idle-time=-1 --system=false \
    --use-pid-file=yes --disallow-exit=yes \
    --log-target="file:$dir/pulse.log" --log-level="${VELMOR_PULSE_LOG_LEVEL:-notice}" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$socket" \
    -L "module-null-sink sink_name=velmor_test_output rate=$rate sink_properties=device.description=VelmorTestOutput" \
    -L "module-null-sink sink_name=TavikStream rate=$rate sink_properties=device.description=TavikStream" \
    </dev/null >>"$dir/pulse.out" 2>&1

# The daemon forks; its pid file appears once it runs.
i=0
while [ ! -s "$dir/runtime/pulse/pid" ] || ! pactl info >/dev/null 2>&1; do
    i=$((i + 1))
    if [ "$i" -gt 300 ]; then
        echo "pulse-test-server: the server did not start; see $dir/pulse.log" >&2
        if [ -s "$dir/runtime/pulse/pid" ]; then
            kill "$(cat "$dir/runtime/pulse/pid")" 2>/dev/null || true
        fi
        exit 1
    fi
    sleep 0.1
done
cp "$dir/runtime/pulse/pid" "$dir/pulse.pid"

pactl set-default-sink velmor_test_output

cat > "$dir/env" <<ENV
HOME=$HOME
XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR
XDG_CONFIG_HOME=$XDG_CONFIG_HOME
PULSE_RUNTIME_PATH=$PULSE_RUNTIME_PATH
PULSE_STATE_PATH=$PULSE_STATE_PATH
PULSE_SERVER=$PULSE_SERVER
ENV
cat "$dir/env"

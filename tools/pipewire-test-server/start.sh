#!/bin/sh
# Starts a private PipeWire for tests and benchmarks: a private D-Bus session bus,
# pipewire (no ALSA, no hardware: only its own drivers), wireplumber (no ALSA, Bluetooth
# or camera monitors) and pipewire-pulse, all under DIR. Like the PulseAudio test server
# it has the null sinks "velmor_test_output" (shown as "VelmorTestOutput", the default)
# and "TavikStream", both loaded through the pulse layer (module-null-sink), so a test
# can unplug the stand-in output by unloading its module and plug it back by loading it
# again. Prints the environment a client needs and writes it to DIR/env. Stop everything
# with stop.sh DIR; restart.sh DIR restarts the sound server in place.
#
# Run again on a DIR whose bus still runs (as restart.sh does), it starts only the sound
# server (pipewire, wireplumber, pipewire-pulse) on the same sockets.
#
# With LATE (seconds), the session manager starts that long after the pulse layer answers,
# as it may at a login or a restart of the sound services on a busy machine: until then the
# pulse layer refuses a new default.
#
#   start.sh DIR [RATE [LATE]]
set -eu

dir=${1:?usage: start.sh DIR [RATE [LATE]]}
rate=${2:-48000}
late=${3:-}

mkdir -p "$dir/home" "$dir/runtime/pulse" "$dir/config/pipewire" "$dir/config/wireplumber/main.lua.d" \
         "$dir/config/wireplumber/bluetooth.lua.d" "$dir/state"
chmod 700 "$dir/runtime" "$dir/runtime/pulse"
dir=$(cd "$dir" && pwd)

export HOME="$dir/home"
export XDG_RUNTIME_DIR="$dir/runtime"
export XDG_CONFIG_HOME="$dir/config"
export XDG_STATE_HOME="$dir/state"
export PIPEWIRE_RUNTIME_DIR="$dir/runtime"
export PULSE_RUNTIME_PATH="$dir/runtime/pulse"
export PULSE_STATE_PATH="$dir/home/state"
export PULSE_SERVER="unix:$dir/runtime/pulse/native"
unset PULSE_SINK PULSE_SOURCE DISPLAY PIPEWIRE_REMOTE PIPEWIRE_CONFIG_DIR PIPEWIRE_CONFIG_NAME \
      WIREPLUMBER_CONFIG_DIR WIREPLUMBER_DATA_DIR SPA_PLUGIN_DIR PIPEWIRE_MODULE_DIR JACK_PROMISCUOUS_SERVER

# Only the drivers; no ALSA plug-in is even loaded.
cat > "$dir/config/pipewire/pipewire.conf" <<CONF
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    link.max-buffers = 16
    default.clock.rate = $rate
    default.clock.allowed-rates = [ $rate ]
    default.clock.quantum = 1024
    default.clock.min-quantum = 32
    default.clock.max-quantum = 2048
    settings.check-quantum = true
    settings.check-rate = true
    mem.allow-mlock = false
    log.level = 2
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Dummy-Driver node.group = pipewire.dummy priority.driver = 20000 } }
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Freewheel-Driver priority.driver = 19000
                 node.group = pipewire.freewheel node.freewheel = true } }
]
CONF

# The two null sinks, loaded by the pulse layer as module-null-sink loads them (so a test
# can unplug the stand-in output by unloading its module), before any client is served.
# The stand-in ranks first for the session manager, so it is the default after every start,
# and drives the graph before "TavikStream" does.
mkdir -p "$dir/config/pipewire/pipewire-pulse.conf.d"
cat > "$dir/config/pipewire/pipewire-pulse.conf.d/51-velmor-test.conf" <<CONF
pulse.cmd = [
    { cmd = "load-module" args = "module-null-sink sink_name=velmor_test_output rate=$rate format=float32le channels=2 channel_map=front-left,front-right sink_properties='device.description=VelmorTestOutput priority.session=2000 priority.driver=1000'" }
    { cmd = "load-module" args = "module-null-sink sink_name=TavikStream rate=$rate format=float32le channels=2 channel_map=front-left,front-right sink_properties=device.description=TavikStream" }
]
CONF

cat > "$dir/config/wireplumber/main.lua.d/51-velmor-test.lua" <<'CONF'
alsa_monitor.enabled = false
libcamera_monitor.enabled = false
v4l2_monitor.enabled = false
CONF
cat > "$dir/config/wireplumber/bluetooth.lua.d/51-velmor-test.lua" <<'CONF'
bluez_monitor.enabled = false
CONF

: > "$dir/servers.new"
started() { echo "$1" >> "$dir/servers.new"; }

# The bus of an earlier start on DIR is kept while it runs (a restart in place).
bus=$(cat "$dir/bus.pid" 2>/dev/null || true)
if [ -z "$bus" ] || ! kill -0 "$bus" 2>/dev/null || [ ! -S "$dir/runtime/bus" ]; then
    rm -f "$dir/runtime/bus"
    dbus-daemon --session --address="unix:path=$dir/runtime/bus" --nofork --nopidfile --syslog-only \
        </dev/null >>"$dir/dbus.log" 2>&1 &
    bus=$!
    echo "$bus" > "$dir/bus.pid"
fi
started "$bus"
mv "$dir/servers.new" "$dir/servers"
started() { echo "$1" >> "$dir/servers"; }
export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/runtime/bus"

wait_for() {   # wait_for WHAT COMMAND...
    what=$1; shift
    i=0
    until "$@" >/dev/null 2>&1; do
        i=$((i + 1))
        if [ "$i" -gt 300 ]; then
            echo "pipewire-test-server: $what did not start; see $dir/*.log" >&2
            sh "$(dirname "$0")/stop.sh" "$dir"
            exit 1
        fi
        sleep 0.05
    done
}
wait_for "the D-Bus session bus" test -S "$dir/runtime/bus"

# The session manager remembers the defaults a client set; a (re)started server starts from
# its own choice, as a fresh one does.
rm -rf "$dir/state/wireplumber"

pipewire </dev/null >>"$dir/pipewire.log" 2>&1 &
started $!
wait_for pipewire test -S "$dir/runtime/pipewire-0"

# PipeWire 0.3.65 stops sending a metadata object's changes to the clients bound to it, for
# good, once a binding goes away before the object's owner (the session manager) has
# answered the bind; only a client that binds afresh reads the values then. The pulse layer
# binds every object as it appears, for each pulse client, so a short pulse client (pactl)
# that ends just as the session manager makes its "default" metadata can do that. So no
# short client runs then: a watcher that stays binds the metadata as it appears (its log
# shows what a long-lived client has heard, for a failure's report), and the pulse layer
# starts after that. The tools below bind the metadata once it exists and wait for the
# daemon's answer, which comes after the owner's; their output is read to the end (grep -q
# would end them early by a broken pipe).
# The socket is there a moment before the daemon takes connections; pw-link binds nothing.
wait_for "pipewire to answer" pw-link --output
stdbuf -oL pw-metadata --monitor --name default </dev/null >"$dir/default-metadata.log" 2>&1 &
started $!
start_session_manager() {
    wireplumber </dev/null >>"$dir/wireplumber.log" 2>&1 &
    started $!
    wait_for "the session manager's default metadata" grep '^Found "default" metadata' "$dir/default-metadata.log"
}
[ -n "$late" ] || start_session_manager
pipewire-pulse </dev/null >>"$dir/pipewire-pulse.log" 2>&1 &
started $!
echo $! > "$dir/pulse-protocol.pid"
wait_for pipewire-pulse pactl info

# Both null sinks exist once the pulse layer answers, as they do after a restart.
wait_for "the null sinks" sh -c 'pactl list short sinks | grep -q "	velmor_test_output	" && pactl list short sinks | grep -q "	TavikStream	"'
if [ -n "$late" ]; then
    sleep "$late"
    start_session_manager
fi
# The session manager is up once it publishes a default of its own. Only from then on does it
# follow a client's choice: the pulse layer takes a new default as soon as the "default"
# metadata exists, but a choice written there before the session manager's default-nodes
# watches it is never seen, and the default stays where it was. (The pulse layer names the
# stand-in as the default on its own before the session manager is up, so that alone says
# nothing.)
# Read afresh: a change made while another client's bind waits for the session manager
# reaches only that client, so the watcher may not have heard this one.
wait_for wireplumber sh -c 'pw-metadata -n default 0 default.audio.sink | grep "key:.default.audio.sink." >/dev/null'
# A fresh server's default is the stand-in. After a restart in place a client that is still
# running may make its own choice first (the program makes "TavikStream" the default again
# within milliseconds).
[ -n "${VELMOR_PIPEWIRE_RESTART:-}" ] ||
    wait_for "the stand-in as the default" sh -c 'pactl get-default-sink | grep -qx velmor_test_output'

cat > "$dir/env" <<ENV
HOME=$HOME
XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR
XDG_CONFIG_HOME=$XDG_CONFIG_HOME
XDG_STATE_HOME=$XDG_STATE_HOME
PIPEWIRE_RUNTIME_DIR=$PIPEWIRE_RUNTIME_DIR
PULSE_RUNTIME_PATH=$PULSE_RUNTIME_PATH
PULSE_STATE_PATH=$PULSE_STATE_PATH
PULSE_SERVER=$PULSE_SERVER
DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS
ENV
cat "$dir/env"

#!/bin/sh
# Restarts the sound server of a private PipeWire in place, as a desktop does when it
# restarts its sound services: stops pipewire-pulse, wireplumber and pipewire (by the
# process ids start.sh recorded, newest first), keeps the D-Bus session bus and the test's
# own clients, and starts them again on the same runtime folder and socket names. Like a
# fresh start, only the two null sinks exist afterwards. Prints the environment as
# start.sh does.
#
#   restart.sh DIR [RATE [LATE]]   (LATE: as for start.sh)
set -eu

dir=${1:?usage: restart.sh DIR [RATE [LATE]]}
dir=$(cd "$dir" && pwd)
here=$(dirname "$0")
bus=$(cat "$dir/bus.pid" 2>/dev/null || true)

. "$(dirname "$0")/../test-server-processes.sh"

if [ -f "$dir/servers" ]; then
    for pid in $(tac "$dir/servers"); do
        [ "$pid" = "$bus" ] || stop_pid "$pid" "$dir"
    done
fi

# A server killed outright leaves its sockets behind; the new one makes them again.
rm -f "$dir/runtime/pipewire-0" "$dir/runtime/pipewire-0.lock" "$dir/runtime/pipewire-0-manager" \
      "$dir/runtime/pipewire-0-manager.lock" "$dir/runtime/pulse/native" "$dir/runtime/pulse/pid"

shift
VELMOR_PIPEWIRE_RESTART=1 exec sh "$here/start.sh" "$dir" "$@"

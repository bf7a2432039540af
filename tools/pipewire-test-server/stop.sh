#!/bin/sh
# Stops every client process a test recorded in DIR/pids (one pid a line), then what
# start.sh DIR started (DIR/servers), by process id, newest first: pipewire-pulse,
# wireplumber, pipewire, the bus.
set -u

dir=${1:?usage: stop.sh DIR}
# The folder as start.sh named it to the processes it started.
dir=$(cd "$dir" 2>/dev/null && pwd || printf %s "$dir")

. "$(dirname "$0")/../test-server-processes.sh"

if [ -f "$dir/pids" ]; then
    while read -r pid; do stop_pid "$pid" "$dir"; done < "$dir/pids"
fi
if [ -f "$dir/servers" ]; then
    for pid in $(tac "$dir/servers"); do stop_pid "$pid" "$dir"; done
    rm -f "$dir/servers" "$dir/bus.pid"
fi
exit 0

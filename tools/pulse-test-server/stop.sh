#!/bin/sh
# Stops the server that start.sh DIR started, by its process id, and every client
# process a test recorded in DIR/pids (one pid a line).
set -u

dir=${1:?usage: stop.sh DIR}
# The folder as start.sh named it to the processes it started.
dir=$(cd "$dir" 2>/dev/null && pwd || printf %s "$dir")

. "$(dirname "$0")/../test-server-processes.sh"

if [ -f "$dir/pids" ]; then
    while read -r pid; do stop_pid "$pid" "$dir"; done < "$dir/pids"
fi

if [ -f "$dir/pulse.pid" ]; then
    stop_pid "$(cat "$dir/pulse.pid")" "$dir"
    rm -f "$dir/pulse.pid"
fi
exit 0

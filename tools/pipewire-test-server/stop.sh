#!/bin/sh
# Stops every client process a test recorded in DIR/pids (one pid a line), then what
# start.sh DIR started (DIR/servers), by process id, newest first: pipewire-pulse,
# wireplumber, pipewire, the bus.
set -u

dir=${1:?usage: stop.sh DIR}

stop_pid() {
    pid=$1
    case "$pid" in ''|*[!0-9]*) return ;; esac
    kill "$pid" 2>/dev/null || return 0
    i=0
    while kill -0 "$pid" 2>/dev/null && [ "$i" -lt 50 ]; do
        i=$((i + 1))
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
}

if [ -f "$dir/pids" ]; then
    while read -r pid; do stop_pid "$pid"; done < "$dir/pids"
fi
if [ -f "$dir/servers" ]; then
    for pid in $(tac "$dir/servers"); do stop_pid "$pid"; done
    rm -f "$dir/servers"
fi
exit 0

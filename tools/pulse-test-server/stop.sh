#!/bin/sh
# Stops the server that start.sh DIR started, by its process id, and every client
# process a test recorded in DIR/pids (one pid a line).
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

if [ -f "$dir/pulse.pid" ]; then
    stop_pid "$(cat "$dir/pulse.pid")"
    rm -f "$dir/pulse.pid"
fi
exit 0

#!/bin/sh
# Stops every client process a test recorded in DIR/pids (one pid a line), then what
# start.sh DIR started (DIR/servers), by process id, newest first: pipewire-pulse,
# wireplumber, pipewire, the bus.
set -u

dir=${1:?usage: stop.sh DIR}

# Whether a process still runs; a zombie that its parent (here often init, which reaps
# late) has not collected yet has ended.
alive() {
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

stop_pid() {
    pid=$1
    case "$pid" in ''|*[!0-9]*) return ;; esac
    kill "$pid" 2>/dev/null || return 0
    i=0
    while alive "$pid" && [ "$i" -lt 100 ]; do
        i=$((i + 1))
        sleep 0.05
    done
    kill -9 "$pid" 2>/dev/null || true
}

if [ -f "$dir/pids" ]; then
    while read -r pid; do stop_pid "$pid"; done < "$dir/pids"
fi
if [ -f "$dir/servers" ]; then
    for pid in $(tac "$dir/servers"); do stop_pid "$pid"; done
    rm -f "$dir/servers" "$dir/bus.pid"
fi
exit 0

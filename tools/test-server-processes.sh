# Process helpers for the private sound servers' scripts (sourced, not run).

# Whether a process still runs; a zombie that its parent (here often init, which reaps
# late) has not collected yet has ended.
alive() {
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# Asks a process to end, waits up to 5 s for it, then kills it.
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

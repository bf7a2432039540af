# Process helpers for the private sound servers' scripts (sourced, not run).

# Whether a process still runs; a zombie that its parent (here often init, which reaps
# late) has not collected yet has ended.
alive() {
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# Whether a process belongs to the private server in DIR: its command line or its
# environment names the folder. A recorded id whose process ended long ago may belong to
# another program by now (ids wrap at pid_max, 32768 on many machines, within one busy test
# run): that program is never stopped.
belongs_to() {
    pid=$1 dir=$2
    for file in cmdline environ; do
        if tr '\0' '\n' 2>/dev/null <"/proc/$pid/$file" | grep -qF "$dir"; then
            return 0
        fi
    done
    return 1
}

# Asks a process of the private server in DIR to end, waits up to 5 s for it, then kills it.
stop_pid() {
    pid=$1 dir=$2
    case "$pid" in ''|*[!0-9]*) return ;; esac
    belongs_to "$pid" "$dir" || return 0
    kill "$pid" 2>/dev/null || return 0
    i=0
    while alive "$pid" && [ "$i" -lt 100 ]; do
        i=$((i + 1))
        sleep 0.05
    done
    belongs_to "$pid" "$dir" && kill -9 "$pid" 2>/dev/null || true
}

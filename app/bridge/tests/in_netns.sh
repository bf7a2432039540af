#!/bin/sh
# Runs a command inside a private network namespace with only loopback, up. Tests of the
# remote service never listen on a real network.
if [ "$VELMOR_IN_NETNS" != 1 ]; then
    if [ "$(id -u)" = 0 ]; then
        set -- unshare --net sh "$0" "$@"
    else
        set -- unshare --map-root-user --net sh "$0" "$@"
    fi
    VELMOR_IN_NETNS=1 exec "$@"
fi
ip link set lo up || { echo "FAIL: cannot bring up loopback in the private network namespace"; exit 1; }
exec "$@"

#!/bin/sh
# Photographs the settings page for the README: the program runs under a private X server
# with a private sound server (tools/pulse-test-server) and its own empty settings, and
# the page is opened as a user does, with Ctrl+Comma.
# Usage: tools/settings_screenshot/take_screenshot.sh [build directory]   (default build/test)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build/test"}
out="$root/docs/images/settings.png"
cmake --build "$build" --target velmor-lumo window_grab
mkdir -p "$root/docs/images"
work=$(mktemp -d /tmp/velmor-settings-shot-XXXXXX)

cat > "$work/run.sh" <<INNER
set -eu
sh "$root/tools/pulse-test-server/start.sh" "$work/server" > "$work/env"
set -a; . "$work/env"; set +a
export XDG_CONFIG_HOME="$work/config" VELMOR_RESOURCES_DIR="$root/resources"
"$build/app/velmor-lumo" > "$work/app.log" 2>&1 &
app=\$!
echo \$app >> "$work/server/pids"
i=0
until "$build/tools/main_window_screenshot/window_grab" "Velmor Lumo+" "$out" 2>/dev/null; do
    i=\$((i + 1)); [ \$i -lt 100 ] || { echo "the window did not appear; see $work/app.log" >&2; exit 1; }
    sleep 0.2
done
sleep 2
# Without a window manager the keyboard follows the pointer.
eval \$(xdotool search --onlyvisible --name "^Velmor Lumo\+\$" | tail -n 1 | xargs xdotool getwindowgeometry --shell)
xdotool mousemove \$((X + 40)) \$((Y + 460)) click 1
sleep 0.5
xdotool key ctrl+comma
sleep 2
"$build/tools/main_window_screenshot/window_grab" "Velmor Lumo+" "$out"
kill \$app; wait \$app || true
INNER

status=0
xvfb-run -a -s "-screen 0 1600x1000x24" sh "$work/run.sh" || status=$?
sh "$root/tools/pulse-test-server/stop.sh" "$work/server"
rm -rf "$work"
[ $status -eq 0 ] && echo "wrote $out"
exit $status

#!/bin/sh
# Photographs the main window and the settings page in French and German for the README:
# as take_screenshot.sh, with the language given by a common settings file (the user's own
# file starts empty, so the first-run values are written as usual).
# Usage: tools/main_window_screenshot/take_language_screenshots.sh [build directory]   (default build/test)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build/test"}
cmake --build "$build" --target velmor-lumo window_grab
mkdir -p "$root/docs/images"
grab="$build/tools/main_window_screenshot/window_grab"
status=0

for code in fr de; do
    work=$(mktemp -d /tmp/velmor-shot-XXXXXX)
    mkdir -p "$work/common/Tavik Studio"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="language" val="%s"/>\n</PROPERTIES>\n' "$code" \
        > "$work/common/Tavik Studio/Velmor Lumo+.settings"

    cat > "$work/run.sh" <<INNER
set -eu
sh "$root/tools/pulse-test-server/start.sh" "$work/server" > "$work/env"
set -a; . "$work/env"; set +a
export XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/common" VELMOR_RESOURCES_DIR="$root/resources"
"$build/app/velmor-lumo" > "$work/app.log" 2>&1 &
app=\$!
echo \$app >> "$work/server/pids"
i=0
until "$grab" "Velmor Lumo+" "$work/probe.png" 2>/dev/null; do
    i=\$((i + 1)); [ \$i -lt 100 ] || { echo "the window did not appear; see $work/app.log" >&2; exit 1; }
    sleep 0.2
done
sleep 2
"$grab" "Velmor Lumo+" "$root/docs/images/main_window.$code.png"
window=\$(xdotool search --name '^Velmor Lumo\+\$' | head -1)
xdotool windowfocus --sync "\$window" key --window "\$window" ctrl+comma
sleep 2
"$grab" "Velmor Lumo+" "$root/docs/images/settings.$code.png"
kill \$app; wait \$app || true
INNER

    xvfb-run -a -s "-screen 0 1600x1000x24" sh "$work/run.sh" || status=$?
    sh "$root/tools/pulse-test-server/stop.sh" "$work/server"
    rm -rf "$work"
    [ $status -eq 0 ] || break
    echo "wrote $root/docs/images/main_window.$code.png and settings.$code.png"
done

exit $status

#!/bin/sh
# Renders the output-stage and room-correction panels for the README under a private X
# server. Usage: tools/module_screenshots/take_screenshots.sh [build directory]   (default build/test)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build/test"}
cmake --build "$build" --target module_screenshots
mkdir -p "$root/docs/images"
HOME=$(mktemp -d) xvfb-run -a "$build/tools/module_screenshots/module_screenshots" \
    "$root/docs/images/output_stage.png" "$root/docs/images/room_correction.png"
echo "wrote $root/docs/images/output_stage.png and $root/docs/images/room_correction.png"

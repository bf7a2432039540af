#!/bin/sh
# Builds the screenshot program and renders the README's images under a private X server.
# Usage: tools/screenshot/take_screenshots.sh [build directory]   (default build/test)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build/test"}
cmake --build "$build" --target equaliser_screenshot
mkdir -p "$root/docs/images"
# A private home, so the user's own presets and settings never reach the picture.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
VELMOR_RESOURCES_DIR="$root/resources" \
    xvfb-run -a "$build/tools/screenshot/equaliser_screenshot" "$root/docs/images/equaliser.png" "Vocal Clarity"
echo "wrote $root/docs/images/equaliser.png"

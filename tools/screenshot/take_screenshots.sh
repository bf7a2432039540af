#!/bin/sh
# Builds the screenshot program and renders the README's images under a private X server.
# Usage: tools/screenshot/take_screenshots.sh [build directory]   (default build/test)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build/test"}
cmake --build "$build" --target equaliser_screenshot
mkdir -p "$root/docs/images"
VELMOR_RESOURCES_DIR="$root/resources" HOME=$(mktemp -d) \
    xvfb-run -a "$build/tools/screenshot/equaliser_screenshot" "$root/docs/images/equaliser.png" "Vocal Clarity"
echo "wrote $root/docs/images/equaliser.png"

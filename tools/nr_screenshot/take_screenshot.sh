#!/bin/sh
# Builds the screenshot program and renders the audio-conditioner panel for the README
# under a private X server.
# Usage: tools/nr_screenshot/take_screenshot.sh [build directory]   (default build/test)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build/test"}
cmake --build "$build" --target noise_reduction_screenshot
mkdir -p "$root/docs/images"
HOME=$(mktemp -d) xvfb-run -a "$build/tools/nr_screenshot/noise_reduction_screenshot" "$root/docs/images/noise_reduction.png"
echo "wrote $root/docs/images/noise_reduction.png"

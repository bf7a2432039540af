#!/bin/sh
# Renders the remote page (prompt view and connected view) for the README under a private
# X server. Usage: tools/pairing_screenshot/take_screenshot.sh [build directory]   (default build/test)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build/test"}
cmake --build "$build" --target pairing_screenshot
mkdir -p "$root/docs/images"
HOME=$(mktemp -d) xvfb-run -a "$build/tools/pairing_screenshot/pairing_screenshot" "$root/docs/images/remote_page.png"
echo "wrote $root/docs/images/remote_page.png"

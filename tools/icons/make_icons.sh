#!/bin/sh
# Renders the program's desktop icon (packaging/icons/velmor-lumo.svg) to the PNG sizes the
# icon theme expects. Run by hand after changing the drawing; the PNGs are committed.
# Needs rsvg-convert (librsvg2-bin).
set -eu
cd "$(dirname "$0")/../../packaging/icons"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" velmor-lumo.svg -o "velmor-lumo-$size.png"
done

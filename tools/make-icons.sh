#!/usr/bin/env bash
# Renders the program's icon, dist/icons/zornflash.svg, into the PNG sizes
# that desktops look for, laid out as in the hicolor icon theme:
# dist/icons/hicolor/<N>x<N>/apps/zornflash.png for N = 64, 128 and 256.
# Needs rsvg-convert (Debian package librsvg2-bin). The PNGs are committed;
# run this again only after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")/.."

RSVG=${RSVG:-rsvg-convert}
if ! command -v "$RSVG" >/dev/null 2>&1; then
  echo "make-icons.sh: rsvg-convert not found (apt-get install librsvg2-bin)" >&2
  exit 1
fi

svg=dist/icons/zornflash.svg
for size in 64 128 256; do
  dir=dist/icons/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  "$RSVG" --width "$size" --height "$size" --keep-aspect-ratio --format png \
    --output "$dir/zornflash.png" "$svg"
  echo "$dir/zornflash.png"
done

#!/usr/bin/env bash
# Renders the program's icon, dist/icons/zornflash.svg, into the PNG sizes
# that desktops look for, laid out as in the hicolor icon theme:
# dist/icons/hicolor/<N>x<N>/apps/zornflash.png for N = 64, 128 and 256;
# and into dist/icons/windows/zornflash.ico for the Windows programs (16 to
# 256 pixels, each size a PNG inside, as Windows reads them since Vista).
# Needs rsvg-convert (Debian package librsvg2-bin) and python3. The files are
# committed; run this again only after changing the drawing.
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

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sizes=(16 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
  "$RSVG" --width "$size" --height "$size" --keep-aspect-ratio --format png \
    --output "$work/$size.png" "$svg"
done
mkdir -p dist/icons/windows
python3 - "$work" dist/icons/windows/zornflash.ico "${sizes[@]}" <<'PY'
import struct, sys
work, out, sizes = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3:]]
images = [open(f"{work}/{s}.png", "rb").read() for s in sizes]
# ICONDIR, then one ICONDIRENTRY per image (a width or height of 0 is 256),
# then the images.
data = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, png in zip(sizes, images):
    side = 0 if size >= 256 else size
    data += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
    offset += len(png)
open(out, "wb").write(data + b"".join(images))
PY
echo dist/icons/windows/zornflash.ico

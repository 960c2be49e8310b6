#!/usr/bin/env bash
# Draws the program's pictures (toolbar glyphs, the tick glyph of the dialog
# buttons and the two model badges) into ui/resources/images/.
# Needs ImageMagick's convert and the DejaVu fonts. The PNGs are committed;
# run this again only after changing a drawing.
set -euo pipefail
cd "$(dirname "$0")/.."
out=ui/resources/images
mkdir -p "$out"

CONVERT=${CONVERT:-/usr/bin/convert}
BOLD=DejaVu-Sans-Bold

# No time stamps in the files, so the output is the same on every run.
png() { "$CONVERT" "$@" -strip -define png:exclude-chunks=date,time,tIME "PNG32:$last"; }

# A computer with a network plug: a monitor with a blue screen on a stand,
# and a cable ending in a plug at its right side.
last=$out/netadapter.png
png -size 16x16 xc:none \
  -fill '#d0d4da' -stroke '#40444a' -strokewidth 1 -draw 'rectangle 0.5,1.5 11.5,9.5' \
  -fill '#3a7bd5' -stroke none -draw 'rectangle 2,3 10,8' \
  -fill '#9aa0a8' -draw 'rectangle 5,10 7,12' -draw 'rectangle 2,13 10,14' \
  -fill none -stroke '#e8a33c' -strokewidth 1 -draw 'line 12,6 13.5,6' -draw 'line 13.5,6 13.5,10' \
  -fill '#f0c040' -stroke '#7a5a10' -draw 'rectangle 11.5,10.5 15.5,14.5' \
  -fill '#7a5a10' -stroke none -draw 'rectangle 12,12 15,12' -draw 'rectangle 13,14 14,15'

# A globe with an arrow pointing down into it.
last=$out/download.png
png -size 16x16 xc:none \
  -fill '#2f7fd0' -stroke '#14406e' -strokewidth 1 -draw 'circle 7.5,8.5 7.5,2' \
  -fill none -stroke '#9fd0ff' -draw 'ellipse 7.5,8.5 2.5,6.5 0,360' \
  -draw 'line 1.5,8.5 13.5,8.5' -draw 'line 2.5,5.5 12.5,5.5' -draw 'line 2.5,11.5 12.5,11.5' \
  -fill '#33cc33' -stroke '#0d5e0d' -draw 'polygon 11,0.5 14,0.5 14,6 15.5,6 12.5,10 9.5,6 11,6'

# The number 30 in yellow on black.
last=$out/resetip.png
png -size 16x16 xc:black \
  -font "$BOLD" -pointsize 10 -fill '#ffd700' -gravity center -annotate +0+0 '30'

# Two overlapping windows.
last=$out/clearlogs.png
png -size 16x16 xc:none \
  -fill '#e8ecf0' -stroke '#40444a' -strokewidth 1 -draw 'rectangle 0.5,0.5 10.5,9.5' \
  -fill '#3a7bd5' -stroke none -draw 'rectangle 1,1 10,2' \
  -fill '#ffffff' -stroke '#40444a' -draw 'rectangle 5.5,5.5 15.5,15.5' \
  -fill '#3a7bd5' -stroke none -draw 'rectangle 6,6 15,7'

# A white tick on a green disc (OK buttons of the dialogs).
last=$out/tick.png
png -size 16x16 xc:none \
  -fill '#1e9e32' -stroke '#0f6a1e' -strokewidth 1 -draw 'circle 7.5,7.5 7.5,0.5' \
  -fill none -stroke white -strokewidth 2 -draw 'polyline 4,8 6.5,10.5 11.5,5'

# The marks of a device panel after an update: a white tick on a green disc
# (verified), and a warning triangle, amber with a dark red edge and a black
# exclamation mark (the interface reports another version than the one sent).
last=$out/verified.png
png -size 18x18 xc:none \
  -fill '#1fb33a' -stroke '#0b6a1c' -strokewidth 1 -draw 'circle 8.5,8.5 8.5,0.5' \
  -fill none -stroke white -strokewidth 2.2 -draw 'polyline 4.5,9 7.5,12 13,5.5'
last=$out/mismatch.png
png -size 18x18 xc:none \
  -fill '#ffb300' -stroke '#b01010' -strokewidth 1.4 -draw 'polygon 9,1 17.2,16.5 0.8,16.5' \
  -fill black -stroke none -draw 'rectangle 8,5.5 10,11.5' -draw 'rectangle 8,13 10,15'

# The mark of an update stopped by a refused line: a white bar on a red disc
# with a dark red edge.
last=$out/refused.png
png -size 18x18 xc:none \
  -fill '#e0242b' -stroke '#7a0b0f' -strokewidth 1 -draw 'circle 8.5,8.5 8.5,0.5' \
  -fill white -stroke none -draw 'rectangle 4,7.5 13,10.5'

# "Update all outdated": three interfaces in a row under a green arrow
# pointing up.
last=$out/updateall.png
png -size 16x16 xc:none \
  -fill '#d0d4da' -stroke '#40444a' -strokewidth 1 \
  -draw 'rectangle 0.5,10.5 4.5,15.5' -draw 'rectangle 5.5,10.5 10.5,15.5' -draw 'rectangle 11.5,10.5 15.5,15.5' \
  -fill '#33cc33' -stroke '#0d5e0d' -draw 'polygon 8,0.5 13.5,6 10,6 10,9 6,9 6,6 2.5,6'

# The model badges: a green badge with the model's name in white letters on
# a transparent background.
badge() {
  last=$out/$1.png
  png -size 64x64 xc:none \
    -fill '#1f8f3a' -stroke '#0c5a20' -strokewidth 2 -draw 'roundrectangle 2,6 61,57 10,10' \
    -fill none -stroke '#7fdc8f' -strokewidth 1 -draw 'roundrectangle 5,9 58,54 8,8' \
    -stroke none -font "$BOLD" -fill white -gravity center \
    -pointsize 12 -annotate +0-8 'MIRAVO' -pointsize 15 -annotate +0+9 "$2"
}
badge miravoone ONE
badge miravotwo TWO

echo "pictures written to $out"

#!/usr/bin/env bash
# Regenerates the two white brand marks (transparent background) from the shipped Montserrat
# font with ImageMagick: the product logo "QiroBoard" and the maker logo "QZT", each a simple
# geometric mark beside a bold wordmark. Run from anywhere; writes next to this script.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
font="$here/../fonts/montserrat/Montserrat_800ExtraBold.ttf"

# Product: a ring with a diagonal tick (a stylised Q) and the wordmark, 220 px high.
convert -size 1060x220 xc:none \
  -fill none -stroke white -strokewidth 26 -draw "circle 110,110 110,28" \
  -stroke white -strokewidth 26 -draw "line 150,150 200,200" \
  -stroke none -fill white -font "$font" -pointsize 150 -gravity West \
  -annotate +250+4 "QiroBoard" \
  -trim +repage -bordercolor none -border 6 \
  "PNG32:$here/qiroboard-logo-white.png"

# Maker: three stacked bars of falling length and the wordmark, 120 px high.
convert -size 440x120 xc:none \
  -fill white -draw "roundrectangle 0,8 96,30 8,8" \
  -draw "roundrectangle 0,49 76,71 8,8" \
  -draw "roundrectangle 0,90 56,112 8,8" \
  -font "$font" -pointsize 104 -gravity West -annotate +124+4 "QZT" \
  -trim +repage -bordercolor none -border 4 \
  "PNG32:$here/qzt-logo-white.png"

#!/usr/bin/env bash
# Draws the programs' Windows icon (kestrova.ico: 16 to 256 pixels) with
# ImageMagick and the DejaVu fonts, in the colours of the default skin. The
# icon is committed, so a build never needs ImageMagick; run this again only
# after changing the artwork.
set -euo pipefail
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert -size 224x224 radial-gradient:'#5a3f1a-#120d09' "$work/ground.png"
convert -size 256x256 xc:none \
  -fill '#7a5a22' -draw 'roundrectangle 8,8 247,247 44,44' \
  \( "$work/ground.png" \( -size 224x224 xc:none -fill white -draw 'roundrectangle 0,0 223,223 38,38' \) \
     -compose DstIn -composite \) -gravity center -compose Over -composite \
  -font "$font" -pointsize 190 \
  -fill '#000000' -annotate +6+10 'K' \
  -fill '#e8c670' -annotate +0+4 'K' \
  -depth 8 "$work/icon.png"
convert "$work/icon.png" -define icon:auto-resize=256,64,48,32,24,16 kestrova.ico

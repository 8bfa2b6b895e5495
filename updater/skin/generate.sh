#!/usr/bin/env bash
# Draws patchwarden's default skin with ImageMagick and the DejaVu fonts.
#   bash updater/skin/generate.sh [output folder]   (default: updater/skin/GRAFICOS)
# Operators may replace any file by their own of the same name. Pure green
# (#00FF00) marks what the launcher cuts out of its windows, so it must stay
# exact: the shapes are drawn without anti-aliasing at their outer edge and the
# pictures are written as 24-bit BMP, the progress bar as JPEG.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/GRAFICOS}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fonts=/usr/share/fonts/truetype/dejavu
SERIF_B=$fonts/DejaVuSerif-Bold.ttf
SERIF=$fonts/DejaVuSerif.ttf
SANS_B=$fonts/DejaVuSans-Bold.ttf
for f in "$SERIF_B" "$SERIF" "$SANS_B"; do
  [ -r "$f" ] || { echo "generate.sh: missing font $f (package fonts-dejavu-core)" >&2; exit 1; }
done

KEY='#00FF00'
GOLD_HI='#ffe9a8'
GOLD='#d4a84a'
BRONZE='#8a5f22'
BRONZE_DK='#3d2a10'
INK='#0b0907'

# Writes a picture as a 24-bit BMP without an alpha channel, as the loader of
# the original client expected.
bmp() { convert "$1" -background black -alpha remove -alpha off -type TrueColor "BMP3:$2"; }

# Dark, slightly mottled leather-and-stone ground of a given size.
ground() { # w h seed out
  convert -size "$1x$2" -seed "$3" plasma:'#5a4630'-'#120d08' -blur 0x1.2 \
    -modulate 60,55 \
    \( -size "$1x$2" gradient:'#9a8a78'-'#3a3028' \) -compose multiply -composite \
    -attenuate 0.25 +noise Gaussian -colorspace sRGB "$4"
}

# Gold text with a dark drop shadow on a transparent canvas.
gold_text() { # font size text out [top colour] [bottom colour]
  local top=${5:-$GOLD_HI} bottom=${6:-$BRONZE}
  convert -background none -font "$1" -pointsize "$2" label:"$3" -trim +repage "$work/t_mask.png"
  local size
  size=$(identify -format '%wx%h' "$work/t_mask.png")
  convert -size "$size" gradient:"$top"-"$bottom" "$work/t_mask.png" -compose CopyOpacity -composite \
    \( +clone -background black -shadow 90x2+2+2 \) +swap -background none -compose over -layers merge +repage "$4"
}

# ---------------------------------------------------------------- main.bmp
W=960 H=576
ground $W $H 7 "$work/main_ground.png"

# The silhouette: chamfered corners and a raised crest over the title.
outline="22,26 350,26 372,2 588,2 610,26 937,26 959,48 959,553 937,575 22,575 0,553 0,48"
inset1="27,31 352,31 374,7 586,7 608,31 935,31 954,50 954,551 935,570 24,570 5,551 5,50"
inset2="31,35 354,35 376,11 584,11 606,35 933,35 950,52 950,549 933,566 26,566 9,549 9,52"

convert -size ${W}x${H} xc:black +antialias -fill white -draw "polygon $outline" "$work/main_mask.png"

gold_text "$SERIF_B" 46 "KESTROVA" "$work/title.png" '#fff4c8' '#b07a26'
gold_text "$SERIF" 13 "A C T U A L I Z A D O R   D E L   C L I E N T E" "$work/subtitle.png" '#d8c08a' '#9a7a44'
gold_text "$SERIF_B" 12 "NOTICIAS" "$work/lab_news.png"
gold_text "$SERIF_B" 12 "EVENTOS" "$work/lab_events.png"
convert -background none -font "$SANS_B" -pointsize 11 -fill '#cdb787' label:"Modo ventana" "$work/lab_win.png"

convert "$work/main_ground.png" \
  `# header band, a little lighter, with a gold rule and a centre jewel below it` \
  \( -size 926x70 gradient:'#3b2c1a'-'#15100a' \) -geometry +17+34 -compose over -composite \
  -fill none -stroke "$BRONZE" -strokewidth 1 -draw "line 40,104 920,104" \
  -stroke "$GOLD" -strokewidth 2 -draw "line 60,106 900,106" \
  -stroke "$BRONZE_DK" -strokewidth 1 -draw "line 40,109 920,109" \
  -stroke "$GOLD" -fill "$BRONZE" -strokewidth 1 -draw "polygon 480,98 490,106 480,114 470,106" \
  -fill '#b3261e' -stroke none -draw "polygon 480,102 485,106 480,110 475,106" \
  `# frame: a dark outer line, a broad gold band and a thin inner bronze line` \
  -fill none -stroke "$BRONZE_DK" -strokewidth 6 -draw "polygon $outline" \
  -stroke "$GOLD" -strokewidth 3 -draw "polygon $inset1" \
  -stroke "$BRONZE" -strokewidth 1 -draw "polygon $inset2" \
  `# corner studs` \
  -stroke "$BRONZE_DK" -fill "$GOLD" -strokewidth 1 \
  -draw "circle 30,56 34,56" -draw "circle 929,56 933,56" -draw "circle 30,559 34,559" -draw "circle 929,559 933,559" \
  -fill "$GOLD_HI" -stroke none \
  -draw "point 29,55" -draw "point 928,55" -draw "point 29,558" -draw "point 928,558" \
  `# news frames: recessed, with a gold lip` \
  -fill "$INK" -stroke "$BRONZE_DK" -strokewidth 3 -draw "rectangle 44,156 620,444" -draw "rectangle 621,156 932,444" \
  -fill none -stroke "$GOLD" -strokewidth 1 -draw "rectangle 45,157 619,443" -draw "rectangle 622,157 931,443" \
  `# lower band: a rule under the news, panels for the log, bar and play button` \
  -stroke "$BRONZE" -strokewidth 1 -draw "line 44,450 932,450" \
  -fill "$INK" -stroke "$BRONZE_DK" -strokewidth 3 -draw "rectangle 44,476 309,557" \
  -fill none -stroke "$GOLD" -strokewidth 1 -draw "rectangle 45,477 308,556" \
  -fill "$INK" -stroke "$BRONZE_DK" -strokewidth 3 -draw "rectangle 316,508 747,546" \
  -fill none -stroke "$GOLD" -strokewidth 1 -draw "rectangle 317,509 746,545" \
  -fill '#120c06' -stroke "$BRONZE_DK" -strokewidth 3 -draw "roundrectangle 760,479 936,549 8,8" \
  -fill none -stroke "$GOLD" -strokewidth 1 -draw "roundrectangle 761,480 935,548 7,7" \
  `# the window-mode box sits in a small socket` \
  -fill "$INK" -stroke "$GOLD" -strokewidth 1 -draw "rectangle 646,454 662,470" \
  `# filigree either side of the title` \
  -fill none -stroke "$BRONZE" -strokewidth 1 -draw "line 110,62 318,62" -draw "line 642,62 850,62" \
  -stroke "$GOLD" -draw "line 150,59 318,59" -draw "line 642,59 810,59" \
  -fill "$GOLD" -stroke "$BRONZE_DK" -draw "polygon 324,60 316,55 308,60 316,65" -draw "polygon 636,60 644,55 652,60 644,65" \
  -draw "circle 104,62 107,62" -draw "circle 856,62 859,62" \
  "$work/title.png" -gravity north -geometry +0+30 -compose over -composite \
  "$work/subtitle.png" -gravity north -geometry +0+82 -composite \
  `# the pane headings share one line, midway between the buttons (to y 136)` \
  `# and the frames (from y 154): glyphs on rows 140-149, the shadow above the frame` \
  "$work/lab_news.png" -gravity northwest -geometry +48+138 -composite \
  "$work/lab_events.png" -gravity northwest -geometry +626+138 -composite \
  "$work/lab_win.png" -gravity northwest -geometry +668+455 -composite \
  "$work/main_body.png"

# Everything outside the silhouette becomes key colour, with a hard edge.
convert "$work/main_body.png" "$work/main_mask.png" -alpha off -compose CopyOpacity -composite \
  -background "$KEY" -alpha remove -alpha off "$work/main.png"
bmp "$work/main.png" "$out/main.bmp"

# ------------------------------------------------------------ opcionbg.bmp
OW=377 OH=500
ground $OW $OH 13 "$work/opt_ground.png"
ooutline="18,22 140,22 158,2 218,2 236,22 358,22 376,40 376,481 358,499 18,499 0,481 0,40"
oinset1="23,27 142,27 160,7 216,7 234,27 356,27 371,42 371,479 356,494 20,494 5,479 5,42"
oinset2="27,31 144,31 162,11 214,11 232,31 354,31 367,44 367,477 354,490 22,490 9,477 9,44"
convert -size ${OW}x${OH} xc:black +antialias -fill white -draw "polygon $ooutline" "$work/opt_mask.png"
gold_text "$SERIF_B" 30 "OPCIONES" "$work/opt_title.png" '#fff4c8' '#b07a26'
gold_text "$SERIF" 11 "D E L   J U E G O" "$work/opt_sub.png" '#d8c08a' '#9a7a44'
convert -background none -font "$SERIF" -pointsize 11 -fill '#b8a47a' -gravity center \
  label:"Los cambios se aplican la próxima\nvez que inicie el juego." "$work/opt_hint.png"

convert "$work/opt_ground.png" \
  \( -size 343x74 gradient:'#3b2c1a'-'#15100a' \) -geometry +17+36 -compose over -composite \
  -fill none -stroke "$GOLD" -strokewidth 2 -draw "line 40,108 336,108" \
  -stroke "$BRONZE_DK" -strokewidth 1 -draw "line 30,111 346,111" \
  -stroke "$GOLD" -fill "$BRONZE" -strokewidth 1 -draw "polygon 188,100 196,108 188,116 180,108" \
  -fill '#b3261e' -stroke none -draw "polygon 188,104 192,108 188,112 184,108" \
  -fill none -stroke "$BRONZE_DK" -strokewidth 6 -draw "polygon $ooutline" \
  -stroke "$GOLD" -strokewidth 3 -draw "polygon $oinset1" \
  -stroke "$BRONZE" -strokewidth 1 -draw "polygon $oinset2" \
  -stroke "$BRONZE_DK" -fill "$GOLD" -strokewidth 1 \
  -draw "circle 26,50 29,50" -draw "circle 350,50 353,50" -draw "circle 26,471 29,471" -draw "circle 350,471 353,471" \
  `# sockets behind the two frames and the buttons` \
  -fill "$INK" -stroke "$GOLD" -strokewidth 1 -draw "rectangle 21,125 355,203" -draw "rectangle 21,229 355,307" \
  -stroke "$BRONZE" -draw "line 60,330 316,330" -draw "line 60,420 316,420" \
  -fill '#120c06' -stroke "$BRONZE_DK" -strokewidth 3 -draw "roundrectangle 94,432 286,474 6,6" \
  -fill none -stroke "$GOLD" -strokewidth 1 -draw "roundrectangle 95,433 285,473 5,5" \
  "$work/opt_title.png" -gravity north -geometry +0+38 -compose over -composite \
  "$work/opt_sub.png" -gravity north -geometry +0+80 -composite \
  "$work/opt_hint.png" -gravity north -geometry +0+358 -composite \
  "$work/opt_body.png"
convert "$work/opt_body.png" "$work/opt_mask.png" -alpha off -compose CopyOpacity -composite \
  -background "$KEY" -alpha remove -alpha off "$work/opcionbg.png"
bmp "$work/opcionbg.png" "$out/opcionbg.bmp"

# ------------------------------------------------------------ buttons
# A bevelled plate with a label. Styles: normal (dark, gold letters), hover
# (lit), active (gold, dark letters: a link button held down), pressed (sunk),
# disabled (dull).
plate() { # w h style text font size out
  local w=$1 h=$2 style=$3 text=$4 font=$5 size=$6 out=$7
  local top bottom edge_hi edge_lo ink shadow=black dx=0 dy=0 glow=0
  case $style in
    normal)   top='#5a4222'; bottom='#24180a'; edge_hi="$GOLD"; edge_lo="$BRONZE_DK"; ink="$GOLD_HI" ;;
    hover)    top='#9a6e2a'; bottom='#4a2e0e'; edge_hi="$GOLD_HI"; edge_lo="$BRONZE"; ink='#fffbe8'; glow=1 ;;
    pressed)  top='#1a1006'; bottom='#4a3214'; edge_hi="$BRONZE_DK"; edge_lo="$GOLD"; ink='#e8c26a'; dx=1; dy=1 ;;
    active)   top='#e0b45c'; bottom='#8a5a1c'; edge_hi="$BRONZE_DK"; edge_lo="$GOLD_HI"; ink='#1a0e02'; shadow='#f4dc9c'; dx=1; dy=1 ;;
    disabled) top='#34302a'; bottom='#1a1814'; edge_hi='#6a6258'; edge_lo='#2a2620'; ink='#8a8276' ;;
  esac
  convert -size "${w}x${h}" gradient:"$top"-"$bottom" \
    -fill none -stroke "$edge_lo" -strokewidth 1 -draw "rectangle 0,0 $((w-1)),$((h-1))" \
    -stroke "$edge_hi" -draw "line 1,1 $((w-2)),1" -draw "line 1,1 1,$((h-2))" \
    -stroke "$edge_lo" -draw "line 1,$((h-2)) $((w-2)),$((h-2))" -draw "line $((w-2)),1 $((w-2)),$((h-2))" \
    "$work/plate.png"
  if [ -n "$text" ]; then
    if [ $glow = 1 ]; then
      convert "$work/plate.png" -font "$font" -pointsize "$size" -gravity center \
        -fill '#ffd060' -annotate +$dx+$dy "$text" -blur 0x1.5 \
        -fill black -annotate +$((dx + 1))+$((dy + 1)) "$text" -fill "$ink" -annotate +$dx+$dy "$text" "$work/plate.png"
    else
      convert "$work/plate.png" -font "$font" -pointsize "$size" -gravity center \
        -fill "$shadow" -annotate +$((dx + 1))+$((dy + 1)) "$text" -fill "$ink" -annotate +$dx+$dy "$text" "$work/plate.png"
    fi
  fi
  bmp "$work/plate.png" "$out"
}

link_button() { # name text
  plate 72 22 normal "$2" "$SANS_B" 10 "$out/${1}0.bmp"
  plate 72 22 active "$2" "$SANS_B" 10 "$out/${1}1.bmp"
}
link_button web "WEB"
link_button facebook "FACEBOOK"
link_button foro "FORO"

# Play: disabled while the client is checked, lit when ready, sunk when pressed.
plate 162 56 disabled "JUGAR" "$SERIF_B" 26 "$out/start0.bmp"
plate 162 56 hover "JUGAR" "$SERIF_B" 26 "$out/start1.bmp"
plate 162 56 pressed "JUGAR" "$SERIF_B" 26 "$out/start2.bmp"

plate 68 26 normal "GUARDAR" "$SANS_B" 10 "$out/guardar0.bmp"
plate 68 26 active "GUARDAR" "$SANS_B" 10 "$out/guardar1.bmp"
plate 68 26 normal "CANCELAR" "$SANS_B" 10 "$out/cancelar0.bmp"
plate 68 26 active "CANCELAR" "$SANS_B" 10 "$out/cancelar1.bmp"

# Small square icon buttons of the title row (22 x 22): options, minimise,
# close. Their places leave no room for a word, so they carry symbols.
# Drawing words are written with _ for blanks.
gear='-strokewidth 2 -draw circle_11,11_11,15 -strokewidth 2 -draw line_11,4_11,6 -draw line_11,16_11,18 -draw line_4,11_6,11 -draw line_16,11_18,11 -draw line_6,6_7,7 -draw line_15,15_16,16 -draw line_6,16_7,15 -draw line_15,7_16,6'
minus='-strokewidth 2 -draw line_6,15_16,15'
cross='-strokewidth 2 -draw line_7,7_15,15 -draw line_15,7_7,15'
render_icon() { # style draws out
  plate 22 22 "$1" "" "$SANS_B" 10 "$work/icon_plate.bmp"
  local ink
  case $1 in normal) ink="$GOLD_HI" ;; hover) ink='#fffbe8' ;; active) ink='#1a0e02' ;; *) ink='#8a8276' ;; esac
  local args=()
  local tok
  for tok in $2; do args+=("${tok//_/ }"); done
  convert "$work/plate.png" -fill none -stroke "$ink" "${args[@]}" "$work/icon.png"
  bmp "$work/icon.png" "$3"
}
render_icon normal "$gear" "$out/opciones0.bmp"
render_icon active "$gear" "$out/opciones1.bmp"
render_icon normal "$minus" "$out/min1.bmp"
render_icon active "$minus" "$out/min2.bmp"
render_icon hover "$minus" "$out/min3.bmp"
render_icon normal "$cross" "$out/exit1.bmp"
render_icon active "$cross" "$out/exit2.bmp"
render_icon hover "$cross" "$out/exit3.bmp"

# ------------------------------------------------------------ progress bar
# Empty trough and the fill drawn over the finished part, 423 x 30.
convert -size 423x30 gradient:'#0a0604'-'#22160c' \
  -fill none -stroke '#000000' -draw "line 0,0 422,0" -stroke '#3a2a16' -draw "line 0,29 422,29" \
  -quality 92 "$out/AU_BarraVacia.jpg"
convert -size 423x30 gradient:'#ff9a3c'-'#7a1408' \
  \( -size 423x12 gradient:'#ffd9a0'-'#ff9a3c' \) -geometry +0+1 -compose over -composite \
  -fill none -stroke '#ffe0b0' -draw "line 0,1 422,1" -stroke '#3a0804' -draw "line 0,29 422,29" \
  -quality 92 "$out/AU_Barra.jpg"

# A stray key-coloured pixel inside a shape would punch a hole in the window.
check_key() { # bmp mask
  local holes
  holes=$(convert "$1" -fill black +opaque "$KEY" -fill white -opaque "$KEY" "$2" \
    -compose multiply -composite -format '%[fx:mean*w*h]' info:)
  [ "${holes%.*}" = 0 ] || { echo "generate.sh: $1 has $holes key-coloured pixels inside its outline" >&2; exit 1; }
}
check_key "$out/main.bmp" "$work/main_mask.png"
check_key "$out/opcionbg.bmp" "$work/opt_mask.png"

echo "skin written to $out"

#!/usr/bin/env bash
# Draws skinrunner's pictures (24-bit BMP) with ImageMagick and the DejaVu fonts.
# The generated files are committed, so a build never needs ImageMagick; run this
# again only after changing the artwork.
set -euo pipefail
cd "$(dirname "$0")"

fonts=/usr/share/fonts/truetype/dejavu
serif_bold=$fonts/DejaVuSerif-Bold.ttf
serif_italic=$fonts/DejaVuSerif-Italic.ttf
sans=$fonts/DejaVuSans.ttf
sans_bold=$fonts/DejaVuSans-Bold.ttf
sans_cond_bold=$fonts/DejaVuSansCondensed-Bold.ttf

gold='#d9b461'
gold_dark='#7a5a22'
gold_light='#f6df9c'
ink='#120d09'

save() {  # save <image args...> <file>: 24-bit BMP without alpha
    local out=${*: -1}
    convert "${@:1:$#-1}" -alpha off -type TrueColor "BMP3:$out"
}

# button <file> <width> <height> <text> <font> <size> <up|down>
button() {
    local file=$1 w=$2 h=$3 text=$4 font=$5 size=$6 state=$7
    local top=#5a3f1a bottom=#1d140a border=$gold textcolour=$gold_light dy=0
    if [ "$state" = down ]; then
        top=#1a1208 bottom=#4a3315 border=$gold_dark textcolour='#fff3c4' dy=1
    fi
    save -size "${w}x${h}" "gradient:$top-$bottom" \
        -fill none -stroke "$border" -strokewidth 1 -draw "rectangle 0,0 $((w - 1)),$((h - 1))" \
        -stroke '#000000' -draw "rectangle 1,1 $((w - 2)),$((h - 2))" \
        -font "$font" -pointsize "$size" -gravity center -stroke none \
        -fill '#000000' -annotate "+1+$((dy + 1))" "$text" \
        -fill "$textcolour" -annotate "+0+$dy" "$text" \
        "$file"
}

# small 16x15 boxes: check box and close cross
box() {  # box <file> <up|down> <draw commands...>
    local file=$1 state=$2
    shift 2
    local face=#2b1f12
    [ "$state" = down ] && face=#120c06
    save -size 16x15 "xc:$face" -fill none -stroke "$gold" -strokewidth 1 -draw "rectangle 0,0 15,14" \
        -stroke '#000000' -draw "rectangle 1,1 14,13" "$@" "$file"
}

mkdir -p bitmaps

button bitmaps/LAUNCH_NORMAL.bmp 160 51 "JUGAR" "$serif_bold" 26 up
button bitmaps/LAUNCH_CLICK.bmp 160 51 "JUGAR" "$serif_bold" 26 down
button bitmaps/OPT.bmp 74 22 "OPCIONES" "$sans_cond_bold" 10 up
button bitmaps/OPT_CLICK.bmp 74 22 "OPCIONES" "$sans_cond_bold" 10 down
button bitmaps/HOME_NORMAL.bmp 69 21 "INICIO" "$sans_cond_bold" 10 up
button bitmaps/HOME_DOWN.bmp 69 21 "INICIO" "$sans_cond_bold" 10 down
button bitmaps/FORUM_NORMAL.bmp 70 21 "FORO" "$sans_cond_bold" 10 up
button bitmaps/FORUM_DOWN.bmp 69 21 "FORO" "$sans_cond_bold" 10 down
button bitmaps/APPLY_NORMAL.bmp 74 22 "APLICAR" "$sans_cond_bold" 10 up
button bitmaps/APPLY_DOWN.bmp 74 22 "APLICAR" "$sans_cond_bold" 10 down
button FrmOptionsCancel.bmp 74 22 "CANCELAR" "$sans_cond_bold" 10 up
button bitmaps/CANCEL_DOWN.bmp 74 22 "CANCELAR" "$sans_cond_bold" 10 down

box bitmaps/CHECK_OFF.bmp up
box bitmaps/CHECK_ON.bmp up -stroke "$gold_light" -strokewidth 2 -draw "polyline 4,7 7,10 12,4"
box bitmaps/PIC_CLOSE_UP.bmp up -stroke "$gold_light" -strokewidth 2 -draw "line 5,4 10,10" -draw "line 10,4 5,10"
box bitmaps/PIC_CLOSE.bmp down -stroke '#ff6a3a' -strokewidth 2 -draw "line 5,4 10,10" -draw "line 10,4 5,10"

# Main window background, 914 x 700: everything outside the frame is pure green and cut away.
shape=(
    -draw "roundrectangle 28,165 818,580 18,18"
    -draw "roundrectangle 170,22 676,178 24,24"
    -draw "polygon 360,578 486,578 423,650"
    -draw "circle 28,165 28,187" -draw "circle 818,165 818,187"
    -draw "circle 28,580 28,602" -draw "circle 818,580 818,602"
)
convert -size 914x700 xc:black +antialias -fill white "${shape[@]}" main-mask.png

convert -size 914x700 "radial-gradient:#3b2a17-#0c0805" \
    \( -size 914x700 xc: -seed 11 +noise Random -colorspace Gray -blur 0x1.2 \) \
    -compose soft-light -composite \
    -stroke "$gold" -strokewidth 3 -fill 'rgba(23,16,10,0.82)' -draw "roundrectangle 28,165 818,580 18,18" \
    -stroke "$gold_dark" -strokewidth 1 -fill none -draw "roundrectangle 38,175 808,570 12,12" \
    -stroke "$gold" -strokewidth 3 -fill 'rgba(30,21,12,0.8)' -draw "roundrectangle 170,22 676,178 24,24" \
    -stroke "$gold_dark" -strokewidth 1 -fill none -draw "roundrectangle 180,32 666,168 18,18" \
    -stroke "$gold" -strokewidth 3 -fill '#1e150c' -draw "polygon 360,578 486,578 423,650" \
    -stroke "$gold_dark" -strokewidth 1 -fill "$gold_dark" -draw "polygon 400,590 446,590 423,625" \
    -stroke "$gold" -strokewidth 2 -fill '#8a1f12' \
    -draw "circle 28,165 28,184" -draw "circle 818,165 818,184" \
    -draw "circle 28,580 28,599" -draw "circle 818,580 818,599" \
    -fill "$gold_light" -stroke none \
    -draw "circle 28,165 28,170" -draw "circle 818,165 818,170" \
    -draw "circle 28,580 28,585" -draw "circle 818,580 818,585" \
    -stroke "$gold_dark" -strokewidth 1 -fill '#050403' \
    -draw "rectangle 52,228 516,484" -draw "rectangle 532,204 788,492" \
    -stroke "$gold" -fill none -draw "rectangle 50,226 518,486" -draw "rectangle 530,202 790,494" \
    -stroke "$gold_dark" -draw "line 200,145 646,145" -draw "line 60,522 500,522" \
    -stroke none -gravity North \
    -font "$serif_bold" -pointsize 64 -fill '#000000' -annotate -31+44 "KESTROVA" \
    -fill "$gold" -annotate -34+41 "KESTROVA" \
    -font "$serif_italic" -pointsize 16 -fill "$gold_light" -annotate -34+148 "— O N L I N E —" \
    -gravity NorthWest \
    -font "$serif_bold" -pointsize 15 -fill "$gold" -annotate +58+206 "NOTICIAS" \
    -font "$fonts/DejaVuSansCondensed.ttf" -pointsize 9 -fill '#e8dcc0' -annotate +552+505 "Modo ventana" \
    -font "$serif_italic" -pointsize 14 -fill "$gold_light" -annotate +60+494 "Bienvenido a las tierras de Kestrova" \
    -font "$sans" -pointsize 10 -fill '#9c8a68' -annotate +60+530 "© 2026 Kestrova Online. Todos los derechos reservados." \
    main-art.png

convert main-art.png main-mask.png -alpha off -compose CopyOpacity -composite \
    -background '#00FF00' -compose over -flatten main-flat.png
save main-flat.png Main.bmp
rm -f main-mask.png main-art.png main-flat.png

# Options dialog background, 385 x 478, rectangular, with its labels drawn in.
save -size 385x478 "gradient:#2a1d10-#0d0905" \
    \( -size 385x478 xc: -seed 5 +noise Random -colorspace Gray -blur 0x1.2 \) \
    -compose soft-light -composite \
    -fill none -stroke "$gold" -strokewidth 3 -draw "rectangle 1,1 383,476" \
    -stroke "$gold_dark" -strokewidth 1 -draw "rectangle 8,8 376,469" \
    -draw "line 40,78 345,78" -draw "line 20,200 365,200" -draw "line 20,282 365,282" -draw "line 20,358 365,358" \
    -stroke '#9a9a9a' -fill white -draw "rectangle 138,133 322,157" \
    -stroke none -gravity North \
    -font "$serif_bold" -pointsize 26 -fill '#000000' -annotate +2+30 "OPCIONES" \
    -fill "$gold" -annotate +0+28 "OPCIONES" \
    -gravity NorthWest \
    -font "$serif_bold" -pointsize 13 -fill "$gold" \
    -annotate +20+100 "CUENTA" -annotate +20+212 "RESOLUCIÓN" -annotate +20+292 "COLORES" -annotate +20+368 "SONIDO" \
    -font "$sans_bold" -pointsize 11 -fill '#e8dcc0' -annotate +28+138 "ID de cuenta:" \
    -font "$sans" -pointsize 11 -fill '#e8dcc0' \
    -annotate +55+241 "800 x 600" -annotate +162+241 "1024 x 768" -annotate +277+241 "1280 x 1024" \
    -annotate +52+321 "Baja (16 bit)" -annotate +165+321 "Alta (32 bit)" \
    -annotate +54+398 "Sonido" -annotate +162+398 "Música" \
    FrmOptions.bmp

for f in Main.bmp FrmOptions.bmp FrmOptionsCancel.bmp bitmaps/*.bmp; do
    identify -format '%f %wx%h %[channels] %z-bit\n' "$f"
done

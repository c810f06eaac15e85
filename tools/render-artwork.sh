#!/usr/bin/env bash
# Renders the logo and the application icons into resources/ with ImageMagick.
# The PNGs are committed; run this only to remake them after changing the artwork.
#
#   render-artwork.sh --icons DIR   renders only the icon, at the sizes of the desktop's
#                                   icon theme (16 to 512 px), as DIR/icon-SIZE.png;
#                                   the package build uses it
set -euo pipefail
icons_only=""
if [ "${1:-}" = "--icons" ]; then
  [ $# -eq 2 ] || { echo "usage: render-artwork.sh [--icons DIR]" >&2; exit 2; }
  mkdir -p "$2"
  icons_only=$(cd "$2" && pwd)
fi
cd "$(dirname "$0")/.."

if ! command -v convert >/dev/null; then
  echo "render-artwork: ImageMagick's convert is missing (apt-get install imagemagick)" >&2
  exit 1
fi

res=resources
fonts=$res/fonts
out=${icons_only:-$res}
green='rgb(176,255,62)'
# -strip drops the time stamps and profiles so a rerun gives the same bytes.
png=(-strip -define png:exclude-chunk=date,time)

# Logo: the signature "Telvoran", slanted, over two brush swooshes; white on transparent,
# 368 x 296 so the header can draw it at 72 x 58.
if [ -z "$icons_only" ]; then
convert -size 368x296 xc:none \
  -font "$fonts/ChakraPetch-Bold.ttf" -fill white -pointsize 78 -gravity center \
  -annotate 0x18+4-30 "Telvoran" \
  -stroke none -fill white \
  -draw "path 'M 62,176 C 140,206 254,198 336,156 C 258,212 140,220 62,176 Z'" \
  -draw "path 'M 130,216 C 186,224 238,220 276,208 C 238,228 184,232 130,216 Z'" \
  -background none -rotate -6 -gravity center -extent 368x296 +repage \
  "${png[@]}" PNG32:$res/logo.png
fi

# Icon: a decaying bar graph on a dark rounded square. The large sizes come from one
# 1024 px drawing; 16 and 32 are drawn on the pixel grid so the bars stay crisp. The
# program embeds 48 and 256; the icon theme takes them all.
frame='fill #14160f stroke rgba(176,255,62,0.35)'
draw="$frame stroke-width 28 roundrectangle 40,40 984,984 190,190 stroke none fill $green"
heights=(600 420 290 190)
for i in 0 1 2 3; do
  x=$((148 + i * 196))
  draw+=" roundrectangle $x,$((820 - heights[i])) $((x + 140)),820 40,40"
done
draw+=" rectangle 148,852 876,892"
big=$(mktemp --suffix=.png)
trap 'rm -f "$big"' EXIT
convert -size 1024x1024 xc:none -draw "$draw" "${png[@]}" PNG32:"$big"
sizes=(256 48)
[ -z "$icons_only" ] || sizes=(512 256 128 64 48)
for s in "${sizes[@]}"; do
  convert "$big" -filter Lanczos -resize ${s}x${s} "${png[@]}" PNG32:"$out/icon-$s.png"
done

convert -size 32x32 xc:none \
  -draw "$frame stroke-width 1.5 roundrectangle 1,1 31,31 6,6" \
  +antialias -fill "$green" -stroke none \
  -draw "rectangle 5,6 8,23 rectangle 11,11 14,23 rectangle 17,15 20,23 rectangle 23,18 26,23 rectangle 5,25 26,26" \
  "${png[@]}" PNG32:"$out/icon-32.png"

convert -size 16x16 xc:none \
  -draw "$frame stroke-width 1 roundrectangle 0.5,0.5 15.5,15.5 3,3" \
  +antialias -fill "$green" -stroke none \
  -draw "rectangle 3,3 4,11 rectangle 7,6 8,11 rectangle 11,8 12,11 rectangle 3,13 12,13" \
  "${png[@]}" PNG32:"$out/icon-16.png"

#!/usr/bin/env bash
# Makes the pictures of README.md in docs/ with the program itself: the
# three views of the demo tank (qevstore render), a screenshot of
# qevstore gui on a virtual screen of 1600 x 1000, with a box open and a
# tube selected; the views with their fill counts, and the put dialog
# opened from a free tube's context menu; the printed sheet of the demo's
# first box and a row of its labels (qevstore print, qevstore labels).
# Needs a build (build/bin), Xvfb, xdotool and poppler's pdftoppm
# (scripts/setup.sh installs them) and ImageMagick's import and convert for
# the screenshots.
#
#   bash scripts/readme_pictures.sh [BUILD_DIR]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
qevstore=$build/bin/qevstore
out=$repo/docs
for tool in Xvfb xdotool import convert pdftoppm; do
  command -v "$tool" >/dev/null || { echo "readme_pictures.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$qevstore" ] || { echo "readme_pictures.sh: no $qevstore (build first)" >&2; exit 1; }

work=$(mktemp -d -t qev_pictures_XXXXXX)
xvfb_pid=
gui_pid=
cleanup() {
  [ -n "$gui_pid" ] && kill "$gui_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

home=$work/home
"$qevstore" demo "$home" >/dev/null 2>&1
mkdir -p "$out"
for v in 0 1 2; do
  name=$(echo tank rack box | cut -d' ' -f$((v + 1)))
  node=$( [ "$v" = 0 ] && echo 1 || { [ "$v" = 1 ] && echo 1025 || echo 1049; } )
  "$qevstore" render --home "$home" --node "$node" --view "$v" --size 400x300 -o "$work/$name.png" >/dev/null
  convert "$work/$name.png" -colors 128 "PNG8:$out/$name.png"
done

# The GUI on a virtual screen of its own (it picks a free display number).
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 number <&"$fd" || { echo "readme_pictures.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory LANG=C
"$qevstore" gui --home "$home" --watch 0 >"$work/gui.log" 2>&1 &
gui_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/gui.log" && break; sleep 0.1; done
geometry() { grep "^widget name=$1 " "$work/gui.log" | tail -1; }
field() { sed -n "s/.* $2=\([0-9-]*\).*/\1/p" <<<"$1"; }
# A point in picture units of a view (325 units across its shorter side).
point() {
  local g x y w h
  g=$(geometry "view$1"); x=$(field "$g" x); y=$(field "$g" y); w=$(field "$g" width); h=$(field "$g" height)
  awk -v x="$x" -v y="$y" -v w="$w" -v h="$h" -v px="$2" -v py="$3" \
    'BEGIN { s = (w < h ? w : h) / 325; printf "%d %d", x + px * s, y + py * s }'
}
window=$(xdotool search --sync --onlyvisible --name '^qevstore gui' | head -1)
click() { xdotool mousemove --window "$window" $(point "$@") click 1; sleep 0.6; }
click 0 158 66    # rack R01
click 1 162 25    # box B01
click 2 65 65     # tube B2
xdotool mousemove --window "$window" $(point 2 67 67)
sleep 1.5         # the tooltip
import -window root -crop 1440x900+0+0 "$work/gui.png"
convert "$work/gui.png" -resize 60% -colors 160 "PNG8:$out/gui.png"

# The views with the fill counts of racks and boxes, the box holding the
# demo's samples open: each view with its caption, the tank over the rack
# beside the box, as the window shows them.
legend=$(geometry legend)   # the pointer off the views: no tooltip over them
xdotool mousemove --window "$window" $(( $(field "$legend" x) + 100 )) $(( $(field "$legend" y) + 100 ))
sleep 1
import -window root "$work/screen.png"
for v in 0 1 2; do
  g=$(geometry "view$v")
  convert "$work/screen.png" -crop "$(field "$g" width)x$(( $(field "$g" height) + 20 ))+$(field "$g" x)+$(( $(field "$g" y) - 20 ))" \
    +repage "$work/view$v.png"
done
convert "$work/view0.png" "$work/view1.png" -background '#f6f5f4' -append "$work/column.png"
convert "$work/column.png" "$work/view2.png" -background '#f6f5f4' -gravity center +append "$work/counts.png"
convert "$work/counts.png" -resize 75% -colors 160 "PNG8:$out/gui-counts.png"

# The put dialog, from the context menu of the free tube A3, with the bar
# code and some of the lab record typed (Tab to the next field).
xdotool mousemove --window "$window" $(point 2 94 36) click 3
sleep 0.6
xdotool key p
dialog=$(xdotool search --sync --onlyvisible --name '^Put sample$' | head -1)
xdotool windowfocus --sync "$dialog"
xdotool type --delay 30 'LAB-0042'
xdotool key Tab Tab Tab type --delay 30 'serum'
xdotool key Tab type --delay 30 '1.5 ml'
xdotool key Tab Tab type --delay 30 'pilot study'
sleep 0.8
import -window root -crop 1440x900+0+0 "$work/put.png"
convert "$work/put.png" -resize 60% -colors 160 "PNG8:$out/gui-put.png"
xdotool key Escape

# Paper, once the screenshot is taken: two samples come in by the sample
# commands, so that their history gives the sheet the time they were put in.
"$qevstore" sample put 1/R01/B01/A3 --id 900 --name "plasma 900" --code P900 --home "$home" >/dev/null
"$qevstore" sample move 1/R01/B01/A2 1/R01/B01/A6 --home "$home" >/dev/null
"$qevstore" print box 1/R01/B01 --home "$home" -o "$work/sheet.pdf" 2>/dev/null
pdftoppm -png -singlefile -f 1 -l 1 -r 80 "$work/sheet.pdf" "$work/sheet"
convert "$work/sheet.png" -colors 32 "PNG8:$out/sheet.png"
# The first row of the default label sheet (3 x 8 labels of 70 x 37 mm), at 100 dpi.
"$qevstore" labels 1/R01/B01 1/R01/B01/A1 1/R01/B01/A3 --home "$home" -o "$work/labels.pdf" 2>/dev/null
pdftoppm -png -singlefile -f 1 -l 1 -r 100 -x 0 -y 0 -W 827 -H 148 "$work/labels.pdf" "$work/labels"
convert "$work/labels.png" -bordercolor '#999999' -border 1 -colors 16 "PNG8:$out/labels.png"
ls -l "$out"

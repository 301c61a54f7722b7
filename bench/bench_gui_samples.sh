#!/usr/bin/env bash
# How long qevstore gui takes for a put, a move and a scan, from the key
# that asks for it to the event line that the program writes once the
# three views have been drawn again: a put answered in its dialog, a tube
# carried to a free position and the move's confirmation answered, a tube
# code scanned into the box. On a virtual screen (Xvfb) with real key and
# pointer events (xdotool); RUNS (20) of each into the empty box 1/R01/B02
# of a fresh demo home, medians and extremes in milliseconds.
#
#   bash bench/bench_gui_samples.sh [RUNS] [BUILD_DIR]
set -euo pipefail

runs=${1:-20}
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$repo/build}
qevstore=$build/bin/qevstore
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "bench_gui_samples.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$qevstore" ] || { echo "bench_gui_samples.sh: no $qevstore (build first)" >&2; exit 1; }
[ "$runs" -ge 1 ] && [ "$runs" -le 40 ] || { echo "bench_gui_samples.sh: RUNS is 1 to 40" >&2; exit 2; }

work=$(mktemp -d -t qev_bench_gui_XXXXXX)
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
box=$("$qevstore" find 1/R01/B02 --home "$home" | sed -n 's/.* node \([0-9]*\) .*/\1/p' | head -1)
sqlite3 "$home/data/qevstore.db" "update container_node set chr_code = 'BOX-B02' where num_node = $box" 2>/dev/null ||
  python3 -c "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute(\"update container_node set chr_code='BOX-B02' where num_node=$box\"); c.commit()" "$home/data/qevstore.db"

exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 number <&"$fd" || { echo "bench_gui_samples.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory LANG=C
# Each event line with the moment it arrived, in microseconds.
mkfifo "$work/events"
while IFS= read -r line; do echo "${EPOCHREALTIME/./} $line"; done <"$work/events" >"$work/gui.log" &
"$qevstore" gui --home "$home" --watch 0 --size 1280x800 >"$work/events" 2>"$work/gui.err" &
gui_pid=$!
for _ in $(seq 100); do grep -q ' ready$' "$work/gui.log" && break; sleep 0.1; done
geometry() { grep " widget name=$1 " "$work/gui.log" | tail -1; }
field() { sed -n "s/.* $2=\([0-9-]*\).*/\1/p" <<<"$1"; }
point() {
  local g x y w h
  g=$(geometry "view$1"); x=$(field "$g" x); y=$(field "$g" y); w=$(field "$g" width); h=$(field "$g" height)
  awk -v x="$x" -v y="$y" -v w="$w" -v h="$h" -v px="$2" -v py="$3" \
    'BEGIN { s = (w < h ? w : h) * 0.003076923076923077; printf "%d %d", x + int(px * s), y + int(py * s) }'
}
tube() { point 2 "$(awk -v c="$2" 'BEGIN { print 22 + (c - 0.5) * 29 }')" "$(awk -v r="$1" 'BEGIN { print 22 + (r + 0.5) * 29 }')"; }
window=$(xdotool search --sync --onlyvisible --name '^qevstore gui' | head -1)
lines() { wc -l <"$work/gui.log"; }
# Waits for the first line after line $1 that starts with $2; its arrival.
arrival() {
  for _ in $(seq 600); do
    local hit
    hit=$(tail -n +"$(($1 + 1))" "$work/gui.log" | grep -m1 "^[0-9]* $2" || true)
    [ -n "$hit" ] && { echo "${hit%% *}"; return; }
    sleep 0.05
  done
  echo "bench_gui_samples.sh: no '$2' from qevstore gui" >&2
  exit 1
}
focusDialog() {
  local d
  d=$(xdotool search --sync --onlyvisible --name "^$1\$" | head -1)
  xdotool windowfocus --sync "$d"
}
# Presses Return and prints the time to the event line $1 in ms.
timed() {
  local before start end
  before=$(lines)
  start=${EPOCHREALTIME/./}
  xdotool key Return
  end=$(arrival "$before" "$1")
  echo $(((end - start) / 1000))
}

xdotool mousemove --window "$window" $(point 0 158 66) click 1; sleep 0.5   # rack R01
xdotool mousemove --window "$window" $(point 1 162 37) click 1; sleep 0.5   # box B02
: >"$work/put"; : >"$work/move"; : >"$work/scan"
for i in $(seq 0 $((runs - 1))); do
  r=$((i / 10)); c=$((i % 10 + 1))
  before=$(lines)
  xdotool mousemove --window "$window" $(tube $r $c) click 3
  arrival "$before" "menu " >/dev/null
  xdotool key p
  arrival "$before" "dialog name=put" >/dev/null
  focusDialog "Put sample"
  xdotool type --delay 5 "P-$i"
  sleep 0.3   # the typed keys are in before the clock starts
  timed "sample done action=put" >>"$work/put"
done
for i in $(seq 0 $((runs - 1))); do
  r=$((i / 10)); c=$((i % 10 + 1))
  before=$(lines)
  read -r x1 y1 <<<"$(tube $r $c)"; read -r x2 y2 <<<"$(tube $((r + 4)) $c)"
  xdotool mousemove --window "$window" "$x1" "$y1" mousedown 1 mousemove --window "$window" $((x1 + 8)) $((y1 + 8)) \
    mousemove --window "$window" "$x2" "$y2" sleep 0.1 mouseup 1
  arrival "$before" "dialog name=move" >/dev/null
  focusDialog Move
  sleep 0.3
  timed "sample done action=move" >>"$work/move"
done
xdotool windowfocus --sync "$window" key F8
before=$(lines); xdotool type --delay 5 BOX-B02; xdotool key Return; arrival "$before" "scan code=BOX-B02" >/dev/null
for i in $(seq 0 $((runs - 1))); do
  xdotool type --delay 5 "S-$i"
  sleep 0.3
  timed "scan code=S-$i result=put" >>"$work/scan"
done

echo "qevstore gui, from the key to the views drawn again (ms, $runs of each, 1280 x 800 under Xvfb):"
printf '%-6s %8s %8s %8s\n' action median min max
for a in put move scan; do
  sort -n "$work/$a" | awk -v a="$a" '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%-6s %8.1f %8d %8d\n", a, m, v[1], v[NR] }'
done

#!/usr/bin/env bash
# What a lab's everyday commands cost on a store of ten demo tanks (tanks 1
# to 10, each of 24 racks of 13 boxes of 100 tubes: 315,370 rows): a
# 1,000-row `qevstore sample import` (ten boxes of a tank, one transaction)
# RUNS times (default 3), each into a tank of its own, and `qevstore find
# --sample ID`, `find --code` and `find PATH` 10 times each, against the
# same process doing the least a command does (`qevstore tree 1 --depth 0`:
# start, open the store, load the plug-in) as the baseline. Prints every
# run and the medians.
#
#   bench/bench_lab.sh [RUNS] [ODBC-CONNECTION]   (after a build into build/;
#   without a connection string the store is SQLite)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
connection=${2:-}
qevstore=$PWD/build/bin/qevstore
[ -x "$qevstore" ] || {
  echo "bench_lab.sh: build first (scripts/build.sh build)" >&2
  exit 1
}
[ "$runs" -le 10 ] || {
  echo "bench_lab.sh: at most 10 runs (one tank each)" >&2
  exit 2
}

work=$(mktemp -d -t qev_lab.XXXXXX)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
home=$work/home
q() {
  if [ -n "$connection" ]; then
    "$qevstore" "$@" --home "$home" --connect "$connection"
  else
    "$qevstore" "$@" --home "$home"
  fi
}
seconds() { # command...: prints the seconds it took
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() {
  printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

if [ -n "$connection" ]; then
  "$qevstore" init "$home" --connect "$connection" >/dev/null
else
  "$qevstore" init "$home" >/dev/null
fi
start=$(date +%s.%N)
for tank in $(seq 10); do
  echo "$tank" >"$work/list.txt"
  for level in 0 1 2; do
    q create "$work/list.txt" --attr $((level + 1)) --level "$level" --progress never >/dev/null
  done
done
printf 'laid out 10 demo tanks in %.1f s\n' "$(echo "$(date +%s.%N) - $start" | bc)"

# Each import fills the first ten boxes of the first rack of one tank.
imports=""
for run in $(seq "$runs"); do
  csv=$work/import_$run.csv
  echo "path,id,name,code" >"$csv"
  for box in $(seq -w 1 10); do
    for row in A B C D E F G H I J; do
      for col in $(seq 10); do
        id=$((run * 100000 + 10#$box * 100 + $(printf '%d' "'$row") * 10 + col))
        echo "$run/R01/B$box/$row$col,$id,sample $id,S$id" >>"$csv"
      done
    done
  done
  t=$(seconds q sample import "$csv")
  imports+="$t "
  printf 'import of 1000 rows into tank %d: %.3f s\n' "$run" "$t"
done

# A sample of the last import, found by id, by bar code and by path.
id=$((runs * 100000 + 10 * 100 + $(printf '%d' "'J") * 10 + 10))
declare -A times
for i in $(seq 10); do
  times[baseline]+="$(seconds q tree 1 --depth 0) "
  times[sample]+="$(seconds q find --sample "$id") "
  times[code]+="$(seconds q find --code "S$id") "
  times[path]+="$(seconds q find "$runs/R01/B10/J10") "
done
q find --sample "$id"
printf 'median of %d imports of 1000 rows: %.3f s\n' "$runs" "$(median "$imports")"
for what in baseline sample code path; do
  printf 'median of 10 %-9s %.3f s\n' "$what:" "$(median "${times[$what]}")"
done
echo "(baseline: qevstore tree 1 --depth 0, a command's start, store and plug-in)"

#!/usr/bin/env bash
# What a layout killed with SIGKILL leaves, and what `qevstore check` says
# about it: RUNS times (default 20) in each SQL mode, a layout of 10 boxes
# (1,000 tube positions) is started and killed at a random moment of its run,
# then `check` runs; the kills that left something half-made are repaired
# with `check --repair`, checked again, and the boxes are laid out to the end.
# Prints one line per mode: the kills, how many left half-made containers,
# how many check found, and the check after the repair.
#
#   bench/bench_kill.sh [RUNS]      (after a build into build/; SQLite store)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
qevstore=$PWD/build/bin/qevstore
[ -x "$qevstore" ] || {
  echo "bench_kill.sh: build first (scripts/build.sh build)" >&2
  exit 1
}
work=$(mktemp -d -t qev_kill.XXXXXX)
trap 'rm -rf "$work"' EXIT

for mode in 0 1 2; do
  home=$work/home$mode
  opts=(--home "$home")
  "$qevstore" init "$home" >/dev/null
  echo 1 >"$work/list"
  "$qevstore" create "$work/list" --attr 1 --level 0 "${opts[@]}" >/dev/null 2>&1
  "$qevstore" create "$work/list" --attr 2 --level 1 "${opts[@]}" >/dev/null 2>&1
  mapfile -t boxes <"$work/list"
  # One layout of 10 boxes to its end: how long one takes.
  printf '%s\n' "${boxes[@]:0:10}" >"$work/one"
  start=$(date +%s%N)
  "$qevstore" create "$work/one" --attr 3 --level 2 --sql-mode "$mode" "${opts[@]}" >/dev/null 2>&1
  ms=$((($(date +%s%N) - start) / 1000000))
  killed=0 left=0 found=0 unfound=0 after=0
  for run in $(seq "$runs"); do
    first=$((10 + (run - 1) * 10 % (${#boxes[@]} - 20)))
    printf '%s\n' "${boxes[@]:$first:10}" >"$work/kill"
    # Boxes laid out in an earlier run are taken back first.
    "$qevstore" delete "$work/kill" "${opts[@]}" >/dev/null 2>&1 || true
    "$qevstore" create "$work/kill" --attr 3 --level 2 --sql-mode "$mode" "${opts[@]}" >/dev/null 2>&1 &
    pid=$!
    sleep "$(awk -v max="$ms" -v seed="$RANDOM" 'BEGIN { srand(seed); printf "%.3f", rand() * max / 1000 }')"
    if kill -9 "$pid" 2>/dev/null; then killed=$((killed + 1)); fi
    wait "$pid" 2>/dev/null || true
    rc=0
    report=$("$qevstore" check "${opts[@]}" 2>&1) || rc=$?
    n=$(grep -c '^node .*laid out as' <<<"$report" || true)
    if [ "$rc" -ne 0 ]; then
      left=$((left + 1))
      found=$((found + n))
      "$qevstore" check --repair "${opts[@]}" >/dev/null 2>&1 || true
    fi
    if ! "$qevstore" check "${opts[@]}" >/dev/null 2>&1; then after=$((after + 1)); fi
    # The layout completes: each box without positions is laid out.
    : >"$work/rest"
    for b in "${boxes[@]:$first:10}"; do
      [ "$("$qevstore" tree "$b" --depth 1 "${opts[@]}" 2>/dev/null | tail -n 1)" != "1 nodes" ] || echo "$b" >>"$work/rest"
    done
    if [ -s "$work/rest" ]; then
      "$qevstore" create "$work/rest" --attr 3 --level 2 --sql-mode "$mode" "${opts[@]}" >/dev/null 2>&1 ||
        unfound=$((unfound + 1))
    fi
  done
  printf 'mode %d: %d runs (a layout takes %d ms), %d killed mid-way; check found half-made containers after %d runs (%d containers); after check --repair, check failed %d times; layouts that could not complete: %d\n' \
    "$mode" "$runs" "$ms" "$killed" "$left" "$found" "$after" "$unfound"
done

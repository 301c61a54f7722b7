#!/usr/bin/env bash
# How long the work stops when the primary is lost: the demo layout
# (`qevstore demo`) runs on a primary with a synchronous standby, the
# primary's processes are all killed at once in the middle of the boxes'
# level, and the time from the kill to qevstore's "store connection back"
# is taken. Once with the standby promoted by the script at once
# (scripts/pg_cluster.sh promote, what a person or a test does), once with
# nobody promoting anything (scripts/pg_auto_pair.sh: pg_auto_failover's
# monitor finds the primary gone and promotes the standby), alternating,
# RUNS times each (default 5), each on a fresh pair. Prints every run, then
# the median and the worst of each.
#
#   bench/bench_failover.sh [RUNS]      (after a build into build/)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
qevstore=$PWD/build/bin/qevstore
[ -x "$qevstore" ] || {
  echo "bench_failover.sh: build first (scripts/build.sh build)" >&2
  exit 1
}

work=$(mktemp -d -t qev_fail.XXXXXX)
pair=
pair_script=
demo_pid=
cleanup() {
  [ -z "$demo_pid" ] || kill "$demo_pid" 2>/dev/null || true
  [ -z "$pair" ] || bash "scripts/$pair_script" stop "$pair" || true
  [ -z "$pair" ] || rm -rf "$pair"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The driver list with psqlODBC's log off.
# shellcheck source=scripts/odbc_quiet.sh
. scripts/odbc_quiet.sh
quiet_driver_log "$work"

now() { date +%s.%N; }

# Waits up to $3 seconds until file $1 holds $2 lines matching pattern $4.
wait_lines() {
  local file=$1 count=$2 seconds=$3 pattern=$4 end
  end=$((SECONDS + seconds))
  while [ $SECONDS -lt $end ]; do
    [ "$(grep -c -- "$pattern" "$file" 2>/dev/null || true)" -ge "$count" ] && return 0
    sleep 0.02
  done
  return 1
}

# One run with $1 (scripted or manager); sets result to the seconds from
# the kill to the work resumed.
one_run() {
  local how=$1 run=$2 conn home out err killed back
  pair=$(mktemp -d -t qev_pair.XXXXXX)
  if [ "$how" = scripted ]; then
    pair_script=pg_cluster.sh
    conn=$(bash scripts/pg_cluster.sh start "$pair" --sync)
  else
    pair_script=pg_auto_pair.sh
    conn=$(bash scripts/pg_auto_pair.sh start "$pair")
  fi
  home=$work/home_${how}_$run
  out=$work/demo_${how}_$run.out
  err=$work/demo_${how}_$run.err
  "$qevstore" init "$home" --connect "$conn" >/dev/null
  "$qevstore" demo "$home" --list-done >"$out" 2>"$err" &
  demo_pid=$!
  wait_lines "$out" 89 120 "^laid out container" || {
    echo "bench_failover.sh: the demo did not get to its boxes" >&2
    exit 1
  }
  killed=$(now)
  if [ "$how" = scripted ]; then
    bash scripts/pg_cluster.sh kill-primary "$pair" --all >/dev/null 2>&1
    bash scripts/pg_cluster.sh promote "$pair" >/dev/null
  else
    bash scripts/pg_auto_pair.sh kill "$pair" a >/dev/null 2>&1
  fi
  wait_lines "$err" 1 180 "store connection back" || {
    echo "bench_failover.sh: qevstore did not get its connection back" >&2
    exit 1
  }
  back=$(now)
  wait "$demo_pid" || {
    echo "bench_failover.sh: the demo failed after the failover:" >&2
    cat "$err" >&2
    exit 1
  }
  demo_pid=
  bash "scripts/$pair_script" stop "$pair" >/dev/null
  rm -rf "$pair" "$home"
  pair=
  result=$(echo "$back - $killed" | bc)
}

declare -A times
for run in $(seq "$runs"); do
  for how in scripted manager; do
    one_run "$how" "$run"
    times[$how]+="$result "
    printf '%-8s run %d: %6.2f s from the kill to the work resumed\n' "$how" "$run" "$result"
  done
done

median() {
  printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
worst() { printf '%s\n' $1 | sort -g | tail -n 1; }
for how in scripted manager; do
  printf '%-8s median %.2f s, worst %.2f s (of %d)\n' "$how" "$(median "${times[$how]}")" "$(worst "${times[$how]}")" \
    "$runs"
done

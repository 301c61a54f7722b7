#!/usr/bin/env bash
# What synchronous replication costs a write-heavy run: the demo layout
# (`qevstore demo`, demo tank 1 with its racks and boxes) on a primary with
# a standby (scripts/pg_cluster.sh), once with every commit waiting for the
# standby (--sync) and once without (--async), alternating, RUNS times each
# (default 3), each on a fresh pair of servers. Prints every run, then the
# medians and their ratio.
#
#   bench/bench_replication.sh [RUNS]      (after a build into build/)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
qevstore=$PWD/build/bin/qevstore
[ -x "$qevstore" ] || {
  echo "bench_replication.sh: build first (scripts/build.sh build)" >&2
  exit 1
}

work=$(mktemp -d -t qev_repl.XXXXXX)
cluster=
cleanup() {
  [ -z "$cluster" ] || bash scripts/pg_cluster.sh stop "$cluster" || true
  rm -rf "$work"
  [ -z "$cluster" ] || rm -rf "$cluster"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The driver list with psqlODBC's log off.
# shellcheck source=scripts/odbc_quiet.sh
. scripts/odbc_quiet.sh
quiet_driver_log "$work"

commits() {
  local sock=$1
  "${as_server[@]}" psql -h "$sock" -p 5432 -U qev -d qev -X -A -t \
    -c "select xact_commit from pg_stat_database where datname = 'qev'"
}
pg_script=bench_replication.sh
# shellcheck source=scripts/pg_server_user.sh
. scripts/pg_server_user.sh

declare -A times
for run in $(seq "$runs"); do
  for mode in sync async; do
    cluster=$(mktemp -d -t qev_pair.XXXXXX)
    conn=$(bash scripts/pg_cluster.sh start "$cluster" "--$mode")
    home=$work/home_${mode}_$run
    "$qevstore" init "$home" --connect "$conn" >/dev/null
    before=$(cd / && commits "$cluster/a")
    start=$(date +%s.%N)
    "$qevstore" demo "$home" --connect "$conn" >/dev/null 2>&1
    end=$(date +%s.%N)
    after=$(cd / && commits "$cluster/a")
    seconds=$(echo "$end - $start" | bc)
    times[$mode]+="$seconds "
    printf '%-5s run %d: %6.2f s, %d commits\n' "$mode" "$run" "$seconds" $((after - before))
    bash scripts/pg_cluster.sh stop "$cluster"
    rm -rf "$cluster" "$home"
    cluster=
  done
done

median() {
  printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
sync=$(median "${times[sync]}")
async=$(median "${times[async]}")
printf 'median: sync %.2f s, async %.2f s, sync/async %.2f\n' "$sync" "$async" "$(echo "$sync / $async" | bc -l)"

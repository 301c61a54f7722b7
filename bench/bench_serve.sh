#!/usr/bin/env bash
# Many readers at once: `qevstore serve` on a PostgreSQL standby
# (scripts/pg_cluster.sh) while two writers work on the primary, one moving
# samples back and forth, one putting and taking them. Every request goes
# to 127.0.0.1 only, each run lasts a fixed time.
#
#  1. 1, 10, 50 and 200 simulated browser sessions opening box pages (the
#     picture and its overlay) and searching: median and 99th percentile.
#     Then 50 again with a third writer that changes the structure: it
#     removes the tube positions of a box the browsers look at and lays
#     them out again, over and over.
#  2. The primary's transactions per second from 50 watching browsers,
#     with the server reading the standby and with it reading the primary
#     (writers stopped, so only the watchers count).
#  3. The time from a write on the primary to the change seen through the
#     server on the standby: median of 20.
#
#   bench/bench_serve.sh [SECONDS]      (after a build into build/; default 10 s per run)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
root=$PWD
qevstore=${QEVSTORE:-$root/build/bin/qevstore}  # QEVSTORE: another build's, to compare with
[ -x "$qevstore" ] || {
  echo "bench_serve.sh: build first (scripts/build.sh build)" >&2
  exit 1
}

work=$(mktemp -d -t qev_serve.XXXXXX)
cluster=$(mktemp -d -t qev_pair.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  bash scripts/pg_cluster.sh stop "$cluster" >/dev/null 2>&1 || true
  rm -rf "$work" "$cluster"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck source=scripts/odbc_quiet.sh
. scripts/odbc_quiet.sh
quiet_driver_log "$work"
pg_script=bench_serve.sh
# shellcheck source=scripts/pg_server_user.sh
. scripts/pg_server_user.sh

conn=$(bash scripts/pg_cluster.sh start "$cluster" --sync)
standby=${conn/target_session_attrs=read-write/target_session_attrs=prefer-standby}
home=$work/home
q() { "$qevstore" "$@" --home "$home" >/dev/null; }
"$qevstore" init "$home" --connect "$conn" >/dev/null
q type tank t8 --racks 8
q type rack r5 --slots 5
echo 1 >"$work/layout.txt"
q create "$work/layout.txt" --attr 5 --level 0
q create "$work/layout.txt" --attr 6 --level 1
q create "$work/layout.txt" --attr 3 --level 2  # box100: 10 x 10 tubes
# Samples in every box, with bar codes BENCH0 ... to search for.
{
  echo "path,id,name,code"
  n=0
  for r in 1 2 3 4 5 6 7 8; do
    for b in 1 2 3 4 5; do
      # 1/R08/B05 stays empty for the structure writer.
      [ "$r$b" = 85 ] && continue
      for t in A1 B2 C3 D4 E5; do
        n=$((n + 1))
        echo "1/R0$r/B0$b/$t,$n,,BENCH$n"
      done
    done
  done
} >"$work/samples.csv"
q sample import "$work/samples.csv"
box=$("$qevstore" find 1/R08/B05 --home "$home" | sed -nE '1s/.* node ([0-9]+) .*/\1/p')

commits() {
  (cd / && "${as_server[@]}" psql -h "$cluster/a" -p 5432 -U qev -d qev -X -A -t \
    -c "select xact_commit + xact_rollback from pg_stat_database where datname = 'qev'")
}
(cd / && "${as_server[@]}" psql -h "$cluster/a" -p 5432 -U qev -d qev -X -q \
  -c "create role user1 login password 'bench-user1'")
# The browsers' login: a user of the store who may see the whole store.
q user add user1 --number 2
q grant 2 0 4
export QEV_PASSWORD=bench-user1

# serve NAME OPTIONS...: a server on a free port; sets URL.
serve() {
  local name=$1
  shift
  "$qevstore" serve --home "$home" --listen 127.0.0.1:0 "$@" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  server_pid=$!
  for _ in $(seq 400); do
    if grep -q '^serving ' "$work/$name.out"; then
      URL=$(sed -nE 's|^serving (http://[^/]+/).*|\1|p' "$work/$name.out")
      return 0
    fi
    sleep 0.05
  done
  cat "$work/$name.err" >&2
  return 1
}
stop_server() {
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
}

# writers SECONDS [structure]: the two sample writers, and with
# "structure" the third, for SECONDS.
writers() {
  if [ "${2:-}" = structure ]; then
    (
      end=$((SECONDS + $1))
      while [ $SECONDS -lt $end ]; do
        # create writes the new positions into its list: the box's number
        # goes in again each time.
        echo "$box" >"$work/box.txt"
        q delete "$work/box.txt" || true
        echo "$box" >"$work/box.txt"
        q create "$work/box.txt" --attr 3 --level 2 || true
      done
    ) &
    pids+=($!)
  fi
  (
    end=$((SECONDS + $1))
    while [ $SECONDS -lt $end ]; do
      q sample move 1/R01/B01/A1 1/R01/B01/J10 || true
      q sample move 1/R01/B01/J10 1/R01/B01/A1 || true
    done
  ) &
  pids+=($!)
  (
    end=$((SECONDS + $1))
    while [ $SECONDS -lt $end ]; do
      q sample put 1/R02/B01/J9 --id 800000 --code WRITER || true
      q sample take 1/R02/B01/J9 || true
    done
  ) &
  pids+=($!)
}

echo "== box pages and searches, the server on the standby, two writers on the primary"
serve standby --read-connect "$standby" --read-only
for sessions in 1 10 50 200; do
  writers "$seconds"
  node bench/serve_load.mjs pages "$URL" "$sessions" "$seconds"
  wait "${pids[@]: -2}" 2>/dev/null || true
done
echo "== the same with the structure writer too"
writers "$seconds" structure
node bench/serve_load.mjs pages "$URL" 50 "$seconds"
wait "${pids[@]: -3}" 2>/dev/null || true

echo "== the primary's load from 50 watching browsers (writers stopped)"
watch_rate() {
  local before after
  node bench/serve_load.mjs watch "$URL" 50 3 >/dev/null  # logged in and settled
  before=$(commits)
  node bench/serve_load.mjs watch "$URL" 50 "$seconds"
  after=$(commits)
  echo "$(( (after - before) / seconds ))"
}
reads_standby=$(watch_rate)
stop_server
serve primary --read-only
reads_primary=$(watch_rate)
stop_server
echo "primary, transactions per second: reading the standby ${reads_standby##*$'\n'}, reading the primary ${reads_primary##*$'\n'}"

echo "== write on the primary to the change seen through the server on the standby"
serve lag --read-connect "$standby" --read-only
node bench/serve_load.mjs lag "$URL" 20 "$qevstore" --home "$home"
stop_server

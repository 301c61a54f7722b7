#!/usr/bin/env bash
# What the store's triggers cost a layout on PostgreSQL, both sets at once:
# the demo tank laid out (three levels, `qevstore create`) on a fresh store
# with no triggers, with the rights triggers only, and with the rights
# triggers and the audit trail's, as a lab role holding the structure right
# on the whole store and as the store's owner (its administrator, not a superuser), on a
# private server. Each run lays out every case once, in an order that turns
# from run to run; a case's ratio is taken against the store without
# triggers of the same run, and the median of the runs' ratios is printed
# with the lowest and the highest. Then, on SQLite, the layout with the
# audit trail against without it (build/bin/bench_audit, pairs in turns).
#
#   bench/bench_triggers.sh [RUNS]      (after a build into build/; default 5)
#
# QEV_BENCH_BIN names another folder of the programs (a copy of an earlier
# build's bin/, to measure it while the tree builds on).
#
# QEV_BENCH_TRACK=1 also switches track_functions on and prints, per case,
# the trigger functions' calls and times of the last run (pg_stat_user_functions).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bin=${QEV_BENCH_BIN:-$PWD/build/bin}
qevstore=$bin/qevstore
[ -x "$qevstore" ] || {
  echo "bench_triggers: build first (cmake --build build)" >&2
  exit 1
}
work=$(mktemp -d -t qev_bench_triggers.XXXXXX)
server=$(mktemp -d -t qev_pg.XXXXXX)
cleanup() {
  bash scripts/postgres.sh stop "$server" >/dev/null 2>&1 || true
  rm -rf "$work" "$server"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# shellcheck source=scripts/odbc_quiet.sh
. scripts/odbc_quiet.sh
quiet_driver_log "$work"
connect=$(bash scripts/postgres.sh start "$server")
psqlq() { psql -X -q -h "$server" -U qev -v ON_ERROR_STOP=1 "$@"; }
sql() { psqlq -d "$1" -c "$2" >/dev/null; }
sql qev "create role qev_bench_lab login"
sql qev "create role qev_bench_owner login"
[ "${QEV_BENCH_TRACK:-0}" = 0 ] || { sql qev "alter system set track_functions = 'all'" && sql qev "select pg_reload_conf()"; }

# One layout of the demo tank on a new store: $1 the case (none, rights,
# both), $2 who lays out (lab, owner), $3 the run. Prints the seconds of
# its three levels (`qevstore create`, the commands' start-up included).
layout() {
  local name=qev_bench_$1_$2_$3 home=$work/$1_$2_$3
  sql qev "create database $name owner qev_bench_owner encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0"
  local store=${connect/Database=qev/Database=$name}
  store=${store/Username=qev/Username=qev_bench_owner}
  "$qevstore" init "$home" --connect "$store" >/dev/null
  "$qevstore" user add qev_bench_lab --number 2 --home "$home" >/dev/null
  "$qevstore" grant 2 0 8 --home "$home" >/dev/null
  local drop=
  case $1 in
    none) drop="tgname like '%\\_right' or tgname like 'audit\\_%'" ;;
    rights) drop="tgname like 'audit\\_%'" ;;
  esac
  # The audit table's own guards stay: no layout writes there without the trail.
  [ -z "$drop" ] || sql "$name" "do \$\$ declare t record; begin for t in select tgname, tgrelid::regclass as tab
    from pg_trigger where not tgisinternal and ($drop) and tgrelid <> 'audit_log'::regclass loop
    execute format('drop trigger %I on %s', t.tgname, t.tab); end loop; end \$\$"
  local as=$store
  [ "$2" = owner ] || as=${store/Username=qev_bench_owner/Username=qev_bench_lab}
  [ "${QEV_BENCH_TRACK:-0}" = 0 ] || sql "$name" "select pg_stat_reset()"
  local start end level
  # The list of containers to lay out: tank 1, then what each level made
  # (create writes the new positions back into it).
  echo 1 >"$home/list.txt"
  start=$(date +%s.%N)
  for level in 0 1 2; do
    "$qevstore" create "$home/list.txt" --attr $((level + 1)) --level $level --progress never \
      --home "$home" --connect "$as" >/dev/null || return 0
  done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
  if [ "${QEV_BENCH_TRACK:-0}" != 0 ] && [ "$3" = "$runs" ]; then
    sleep 0.6 # the statistics reach the cumulative view at most every 0.5 s
    psqlq -d "$name" -c "select funcname, calls, round(total_time::numeric, 1) as total_ms,
      round(self_time::numeric, 1) as self_ms from pg_stat_user_functions order by total_time desc" \
      >"$work/functions_$1_$2.txt"
  fi
  sql qev "drop database $name with (force)"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cases=(none rights both)
declare -A times
# One layout first, not counted: the server's and the file system's caches
# warm, so that the first case of the first run is not the slow one.
layout both lab 0 >/dev/null
for ((i = 1; i <= runs; ++i)); do
  for who in lab owner; do
    for ((k = 0; k < 3; ++k)); do
      c=${cases[(i + k) % 3]}
      t=$(layout "$c" "$who" "$i")
      [ -n "$t" ] || {
        echo "bench_triggers: the layout ($c, $who) failed" >&2
        exit 1
      }
      times[$c,$who,$i]=$t
    done
  done
done

printf 'demo tank layout (3 levels, qevstore create) on PostgreSQL, %d runs, each case once a run in turns\n' "$runs"
printf '%-7s %-7s %10s %10s %9s %9s\n' who case median_s ratio min max
for who in lab owner; do
  for c in "${cases[@]}"; do
    ts=() rs=()
    for ((i = 1; i <= runs; ++i)); do
      ts+=("${times[$c,$who,$i]}")
      rs+=("$(awk -v a="${times[$c,$who,$i]}" -v b="${times[none,$who,$i]}" 'BEGIN { print a / b }')")
    done
    m=$(printf '%s\n' "${ts[@]}" | median)
    r=$(printf '%s\n' "${rs[@]}" | median)
    lo=$(printf '%s\n' "${rs[@]}" | sort -g | head -1)
    hi=$(printf '%s\n' "${rs[@]}" | sort -g | tail -1)
    printf '%-7s %-7s %10.3f %9.3fx %8.3fx %8.3fx   (%s)\n' "$who" "$c" "$m" "$r" "$lo" "$hi" "${ts[*]}"
  done
done
if [ "${QEV_BENCH_TRACK:-0}" != 0 ]; then
  for f in "$work"/functions_*.txt; do
    printf '\n%s\n' "$(basename "$f" .txt)"
    cat "$f"
  done
fi
sql qev "drop role qev_bench_lab"
sql qev "drop role qev_bench_owner"

if [ -x "$bin/bench_audit" ]; then
  echo
  env -u QEV_TEST_POSTGRES TMPDIR="$work" "$bin/bench_audit" "$runs" 0
fi

#!/usr/bin/env bash
# What the store's rights cost a layout on PostgreSQL: the demo tank laid
# out by a lab role with level 9 on the whole store, on a store with its
# rights triggers, on one whose triggers were dropped, and with the
# triggers for a role that also holds a row on tank 1 (so that every check
# walks up the tree instead of reading the one row on node 0), in one run,
# alternating. Prints the median layout time of each (as `qevstore demo`
# reports it) and the ratios.
#
#   bench/bench_rights.sh [RUNS]      (after a build into build/; default 3)
#
# SQLite has no such triggers: there the host's checks (one per container)
# are all there is, the same with and without a store's users.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
qevstore=$PWD/build/bin/qevstore
[ -x "$qevstore" ] || {
  echo "bench_rights: build first (cmake --build build)" >&2
  exit 1
}
work=$(mktemp -d -t qev_bench_rights.XXXXXX)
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
sql() { psql -X -q -h "$server" -U qev -d "$1" -v ON_ERROR_STOP=1 -c "$2" >/dev/null; }
sql qev "create role qev_bench_lab login"

# One layout of the demo tank as the lab role on a new store; with "off"
# the store's triggers are dropped first. Prints the layout's seconds.
layout() {
  local name=qev_bench_$1_$2 home=$work/$1_$2
  sql qev "create database $name encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0"
  local store=${connect/Database=qev/Database=$name}
  "$qevstore" init "$home" --connect "$store" >/dev/null
  "$qevstore" user add qev_bench_lab --number 2 --home "$home" >/dev/null
  "$qevstore" grant 2 0 9 --home "$home" >/dev/null
  [ "$1" != walk ] || "$qevstore" grant 2 1 9 --home "$home" >/dev/null
  if [ "$1" = off ]; then
    sql "$name" "do \$\$ declare t record; begin for t in select tgname, tgrelid::regclass as tab from pg_trigger
      where not tgisinternal and tgname like '%_right' loop execute format('drop trigger %I on %s', t.tgname, t.tab);
      end loop; end \$\$"
  fi
  local lab=${store/Username=qev/Username=qev_bench_lab}
  "$qevstore" demo --home "$home" --connect "$lab" 2>&1 | sed -n 's/^demo tank 1: .* in \([0-9.]*\) s,.*/\1/p'
  sql qev "drop database $name with (force)"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
on=() off=() walk=()
for ((i = 1; i <= runs; ++i)); do
  on+=("$(layout on "$i")")
  off+=("$(layout off "$i")")
  walk+=("$(layout walk "$i")")
done
m_on=$(printf '%s\n' "${on[@]}" | median)
m_off=$(printf '%s\n' "${off[@]}" | median)
m_walk=$(printf '%s\n' "${walk[@]}" | median)
printf 'demo tank layout on PostgreSQL as a lab role, median of %d runs each\n' "$runs"
printf '  with the rights triggers     %8.3f s   (%s)\n' "$m_on" "${on[*]}"
printf '  without them                 %8.3f s   (%s)\n' "$m_off" "${off[*]}"
printf '  with them, rows below node 0 %8.3f s   (%s)\n' "$m_walk" "${walk[*]}"
awk -v a="$m_on" -v b="$m_off" -v w="$m_walk" \
  'BEGIN { printf "  with / without               %8.2f\n  rows below node 0 / without  %8.2f\n", a / b, w / b }'
sql qev "drop role qev_bench_lab"

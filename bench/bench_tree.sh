#!/usr/bin/env bash
# bench_tree on SQLite and on a private PostgreSQL server (scripts/postgres.sh)
# in one run: `qevstore tree 1` of the demo tank against the same rows read
# with one plain query.
#
#   bench/bench_tree.sh [RUNS]      (after a build into build/)
set -euo pipefail
cd "$(dirname "$0")/.."
bench=$PWD/build/bin/bench_tree
[ -x "$bench" ] || {
  echo "bench_tree.sh: build first (cmake --build build)" >&2
  exit 1
}
work=$(mktemp -d -t qev_tree.XXXXXX)
server=$(mktemp -d -t qev_pg.XXXXXX)
cleanup() {
  bash scripts/postgres.sh stop "$server" >/dev/null 2>&1 || true
  rm -rf "$work" "$server"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The driver list with psqlODBC's log off.
# shellcheck source=scripts/odbc_quiet.sh
. scripts/odbc_quiet.sh
quiet_driver_log "$work"

QEV_TEST_POSTGRES=$(bash scripts/postgres.sh start "$server")
export QEV_TEST_POSTGRES
TMPDIR=$work "$bench" "${1:-5}"

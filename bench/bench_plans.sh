#!/usr/bin/env bash
# bench_plans with a private PostgreSQL server (scripts/postgres.sh): the
# drawing's occupancy query and `stats` on a store of 50 demo tanks, step by
# step, against the single join they were before.
#
#   bench/bench_plans.sh [RUNS]      (after a build into build/)
set -euo pipefail
cd "$(dirname "$0")/.."
bench=$PWD/build/bin/bench_plans
[ -x "$bench" ] || {
  echo "bench_plans.sh: build first (cmake --build build)" >&2
  exit 1
}
work=$(mktemp -d -t qev_plans.XXXXXX)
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
TMPDIR=$work "$bench" "${1:-7}"

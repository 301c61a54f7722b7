#!/usr/bin/env bash
# Runs a benchmark of build/bin with a private PostgreSQL server
# (scripts/postgres.sh) whose connection string it finds in
# QEV_TEST_POSTGRES, the driver list with psqlODBC's log off, and its
# scratch files in a folder of its own; stops the server however it ends.
#
#   bench/with_postgres.sh BENCH [ARGUMENTS...]      (after a build into build/)
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: with_postgres.sh BENCH [ARGUMENTS...]}
shift
bench=$PWD/build/bin/$name
[ -x "$bench" ] || {
  echo "$name: build first (cmake --build build)" >&2
  exit 1
}
work=$(mktemp -d -t "qev_$name.XXXXXX")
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

QEV_TEST_POSTGRES=$(bash scripts/postgres.sh start "$server")
export QEV_TEST_POSTGRES
TMPDIR=$work "$bench" "$@"

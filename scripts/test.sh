#!/usr/bin/env bash
# Runs every test: installs what is missing, builds and tests twice, once
# plainly and once under AddressSanitizer and UndefinedBehaviorSanitizer.
# Fails when any test fails or any sanitizer reports.
#
# The tests on PostgreSQL run against a private server started here in a
# temporary folder (scripts/postgres.sh) and stopped when this script ends,
# however it ends. QEV_TEST_POSTGRES carries its connection string.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
bash scripts/build.sh build

pg_dir=$(mktemp -d "${TMPDIR:-/tmp}/qev_pg.XXXXXX")
stop_postgres() {
  bash scripts/postgres.sh stop "$pg_dir" || true
  rm -rf "$pg_dir"
}
trap stop_postgres EXIT
trap 'exit 130' INT TERM
QEV_TEST_POSTGRES=$(bash scripts/postgres.sh start "$pg_dir")
export QEV_TEST_POSTGRES

# The tests read a copy of the driver list with the drivers' log off.
# shellcheck source=scripts/odbc_quiet.sh
. scripts/odbc_quiet.sh
quiet_driver_log "$pg_dir"

(cd build && ctest --output-on-failure -j"$jobs")

bash scripts/build.sh build-asan -DQEV_SANITIZE=ON -DQEV_BUILD_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ -f testing/lsan.supp ]; then
  export LSAN_OPTIONS=suppressions=$PWD/testing/lsan.supp:print_suppressions=0
fi
# The whole demo tank on PostgreSQL runs in the plain build only: under the
# sanitizers it would take longer than all the other tests together, and
# the smaller tests on PostgreSQL cover the same code there.
(cd build-asan && ctest --output-on-failure -j"$jobs" -E '^PostgresCommandTest\.Demo')

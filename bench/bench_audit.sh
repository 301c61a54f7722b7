#!/usr/bin/env bash
# bench_audit on SQLite and on a private PostgreSQL server (scripts/postgres.sh)
# in one run: the demo tank laid out with the audit trail against without it,
# and `qevstore check --audit` on a chain of ROWS rows.
#
#   bench/bench_audit.sh [RUNS] [ROWS]      (after a build into build/)
set -euo pipefail
exec bash "$(dirname "$0")/with_postgres.sh" bench_audit "${1:-5}" "${2:-1000000}"
